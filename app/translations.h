#pragma once

class QCoreApplication;

// Qt's own texts (the buttons and labels of the standard dialogs) in the language of the
// user's locale, from Qt's translation catalogue. Without the catalogue they stay English.
void installQtTranslations(QCoreApplication& app);
