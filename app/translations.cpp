/*
 * Looks up Qt's qtbase catalogue for the default locale and installs it application-wide.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void installQtTranslations(QCoreApplication& app) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString catalogues = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString catalogues = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    // The application is the parent because installTranslator() takes no ownership and the
    // translator must outlive this function.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), catalogues))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
