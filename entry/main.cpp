#include "app/formloader.h"
#include "app/mainform.h"
#include "app/translations.h"
#include "cli/commandline.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    // A command runs without a window, decided before any application object exists: the
    // command line never makes a QGuiApplication, so it needs no display.
    if (isCommandLine(argc, argv))
        return runCommandLine(argc, argv);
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
