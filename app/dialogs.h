#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

// The filters of the dialogs that choose a local file to upload or run.
inline const QString scriptFilters = QStringLiteral("Python Skripte (*.py);;Alle Dateien (*)");

// The window's questions: file dialogs, yes/no questions and a line of text, each shown
// without a nested event loop. The answer comes through a callback once the dialog is gone;
// a dialog still open when the window closes answers nothing.
class Dialogs : public QObject {
    Q_OBJECT
public:
    enum class Choice { OneFile, Files, SaveFile, Folder };

    explicit Dialogs(QWidget* window);

    // `chosen` gets the paths, none when the dialog was cancelled. The dialogs start in the
    // folder the program was started from (ZANDREL_START_DIR, set by the launcher).
    void choosePaths(const QString& caption, const QString& filters, Choice choice,
                     const QString& proposed, std::function<void(const QStringList&)> chosen);
    // `yes` runs on yes.
    void confirm(const QString& title, const QString& question, std::function<void()> yes);
    // `entered` gets the text on OK.
    void askText(const QString& title, const QString& label, const QString& proposed,
                 std::function<void(const QString&)> entered);
    // The same, the text typed hidden (a password).
    void askPassword(const QString& title, const QString& label,
                     std::function<void(const QString&)> entered);
    // Closes what is open; nothing answers from now on.
    void closeAll();

private:
    void askText(const QString& title, const QString& label, const QString& proposed,
                 std::function<void(const QString&)> entered, QLineEdit::EchoMode echo);

    QWidget* m_window;
    QPointer<QFileDialog> m_fileDialog;
    bool m_closing = false;
};
