/*
 * Shows modal questions that return to the caller at once and answer later through a callback.
 * Each dialog deletes itself on closing, and its signal handler passes the answer on through a
 * zero-length timer bound to this object, so the callback runs from the event loop, and not at all
 * if this object is gone by then. closeAll() sets m_closing, which the handlers look at before
 * they pass on an answer.
 */
#include "app/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

Dialogs::Dialogs(QWidget* window) : QObject(window), m_window(window) {}

void Dialogs::choosePaths(const QString& caption, const QString& filters, Choice choice,
                          const QString& proposed, std::function<void(const QStringList&)> chosen) {
    // Application-modal, but without an event loop of its own: the board's output keeps
    // showing while it is open. Started through the installed launcher, the program runs where
    // its form is; the dialogs start where the user was instead.
    auto* dialog =
        new QFileDialog(nullptr, caption, qEnvironmentVariable("ZANDREL_START_DIR"), filters);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(choice == Choice::SaveFile ? QFileDialog::AcceptSave
                                                     : QFileDialog::AcceptOpen);
    switch (choice) {
    case Choice::OneFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Choice::Files:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Choice::SaveFile:
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case Choice::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!proposed.isEmpty())
        dialog->selectFile(proposed);
    m_fileDialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog, chosen](int result) {
        // The paths are copied out now, because the dialog may be deleted before the timer fires.
        const QStringList files = dialog->selectedFiles();
        // A cancel, an empty choice and closeAll() all become the same empty list: `chosen` is
        // called in each case and must take an empty list as no choice.
        const bool accepted = result == QDialog::Accepted && !files.isEmpty() && !m_closing;
        // The work runs once the dialog is gone, not inside its closing.
        QTimer::singleShot(0, this,
                           [chosen, files = accepted ? files : QStringList()] { chosen(files); });
    });
    dialog->open();
}

void Dialogs::confirm(const QString& title, const QString& question, std::function<void()> yes) {
    auto* box = new QMessageBox(QMessageBox::Question, title, question,
                                QMessageBox::Yes | QMessageBox::No, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Enter alone answers No, so a stray key press confirms nothing.
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::finished, this, [this, box, yes](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes) && !m_closing)
            QTimer::singleShot(0, this, yes);
    });
    box->open();
}

void Dialogs::askText(const QString& title, const QString& label, const QString& proposed,
                      std::function<void(const QString&)> entered) {
    // The extra echo argument picks the private overload, which does the work for both public
    // methods.
    askText(title, label, proposed, std::move(entered), QLineEdit::Normal);
}

void Dialogs::askPassword(const QString& title, const QString& label,
                          std::function<void(const QString&)> entered) {
    askText(title, label, QString(), std::move(entered), QLineEdit::Password);
}

void Dialogs::askText(const QString& title, const QString& label, const QString& proposed,
                      std::function<void(const QString&)> entered, QLineEdit::EchoMode echo) {
    auto* dialog = new QInputDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextEchoMode(echo);
    dialog->setTextValue(proposed);
    // This signal comes on OK only, so cancelling calls nothing, unlike choosePaths(). Empty text
    // confirmed with OK is passed on, and `entered` has to deal with it.
    connect(dialog, &QInputDialog::textValueSelected, this, [this, entered](const QString& text) {
        if (!m_closing)
            QTimer::singleShot(0, this, [entered, text] { entered(text); });
    });
    dialog->open();
}

void Dialogs::closeAll() {
    // Nothing sets this back. Message boxes and text dialogs are not closed here; the flag keeps
    // them from answering.
    m_closing = true;
    if (m_fileDialog)
        m_fileDialog->reject(); // else the open dialog would keep the program running
}
