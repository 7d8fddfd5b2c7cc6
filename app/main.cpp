/*
 * Builds and runs the window inside one try block, so a form that can't be used ends in a message
 * and exit code 1.
 */
#include "app/formloader.h"
#include "app/mainform.h"
#include "app/translations.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    installQtTranslations(app);
    try {
        MainForm window;
        window.show();
        app.exec();
    } catch (const FormLoadError& error) {
        std::fprintf(stderr, "zandrel: %s\n", error.what());
        return 1;
    }
    return 0;
}
