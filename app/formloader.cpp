/*
 * Reads a form file with QUiLoader, moves its contents into a window that already exists, and
 * hands back typed pointers to the named controls. The loaded main window is only a carrier: its
 * central widget, menu and status bar change owner, and the rest dies with it on return. The
 * lookup runs on the target window, so it has to come after the move. Any failure leaves as a
 * FormLoadError, and by the time a control is found missing the window already holds the moved
 * parts.
 */
#include "app/formloader.h"

#include "app/mainformui.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QUiLoader>

namespace {

// Both texts go into a single arg() call, so a "%2" inside the path stays as it is instead of
// being filled in. A result reads: zandrel.ui: Steuerelement "btn_send" (QPushButton) fehlt.
[[noreturn]] void fail(const QString& path, const QString& why) {
    throw FormLoadError(QStringLiteral("%1: %2").arg(path, why).toStdString());
}

// T comes from the type of the pointer passed in, so the field's declaration in MainFormUi decides
// which class the form must supply. A control with the right name but an unrelated class counts as
// missing, which is why the message names the class too.
template <typename T>
void find(QMainWindow* window, const QString& path, const char* name, T*& out) {
    out = window->findChild<T*>(QString::fromLatin1(name));
    if (!out) {
        const char* kind = T::staticMetaObject.className();
        fail(path, QStringLiteral("Steuerelement \"%1\" (%2) fehlt")
                       .arg(QLatin1String(name), QLatin1String(kind)));
    }
}

// Controls added after the first release are optional: a form without them still works, just
// without their features.
template <typename T> void findOptional(QMainWindow* window, const char* name, T*& out) {
    // Leaves null when the control is absent, so users of these fields must test them first.
    out = window->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

MainFormUi loadMainForm(const QString& path, QMainWindow* window) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("kann nicht gelesen werden (%1)").arg(file.errorString()));

    QUiLoader loader;
    // Owns the loaded window through every throw below.
    std::unique_ptr<QWidget> loaded(loader.load(&file));
    if (!loaded)
        fail(path, QStringLiteral("ist kein gültiges Formular (%1)").arg(loader.errorString()));
    auto* form = qobject_cast<QMainWindow*>(loaded.get());
    if (!form)
        fail(path, QStringLiteral("enthält kein Hauptfenster"));

    // The window that is shown takes over what the loaded main window holds.
    if (QWidget* central = form->takeCentralWidget())
        window->setCentralWidget(central);
    // menuWidget() gives null when the form has no menu, whereas menuBar() would create an empty
    // one.
    if (QWidget* menu = form->menuWidget()) {
        menu->setParent(nullptr);
        window->setMenuWidget(menu);
    }
    // Searched for because statusBar() would create a missing bar. Only direct children count, so
    // a status bar nested deeper is not mistaken for the window's own.
    if (QStatusBar* status = form->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        status->setParent(nullptr);
        window->setStatusBar(status);
    }
    window->resize(form->size());
    window->setMinimumSize(form->minimumSize());

    MainFormUi ui;
    find(window, path, "btn_connection", ui.btn_connection);
    find(window, path, "btn_send", ui.btn_send);
    find(window, path, "btn_terminaldel", ui.btn_terminaldel);
    find(window, path, "btn_historydel", ui.btn_historydel);
    find(window, path, "history", ui.history);
    find(window, path, "ed_senddata", ui.ed_senddata);
    find(window, path, "rad_crlf", ui.rad_crlf);
    find(window, path, "rad_lf", ui.rad_lf);
    find(window, path, "rad_none", ui.rad_none);
    find(window, path, "btn_ctrlc", ui.btn_ctrlc);
    find(window, path, "btn_listfiles", ui.btn_listfiles);
    find(window, path, "btn_uploadfile", ui.btn_uploadfile);
    find(window, path, "btn_delfile", ui.btn_delfile);
    find(window, path, "btn_runfile", ui.btn_runfile);
    find(window, path, "ed_port", ui.ed_port);
    find(window, path, "ed_baud", ui.ed_baud);
    find(window, path, "terminal", ui.terminal);
    find(window, path, "filelist", ui.filelist);
    find(window, path, "progbar_upload", ui.progbar_upload);
    findOptional(window, "btn_runlocal", ui.btn_runlocal);
    findOptional(window, "btn_softreset", ui.btn_softreset);
    findOptional(window, "btn_downloadfile", ui.btn_downloadfile);
    findOptional(window, "btn_dirup", ui.btn_dirup);
    findOptional(window, "btn_mkdir", ui.btn_mkdir);
    findOptional(window, "lbl_boarddir", ui.lbl_boarddir);
    findOptional(window, "btn_uploaddir", ui.btn_uploaddir);
    findOptional(window, "btn_cancel", ui.btn_cancel);
    findOptional(window, "btn_rename", ui.btn_rename);
    findOptional(window, "lbl_freespace", ui.lbl_freespace);
    findOptional(window, "btn_plotter", ui.btn_plotter);
    findOptional(window, "btn_record", ui.btn_record);
    findOptional(window, "chk_timestamp", ui.chk_timestamp);
    findOptional(window, "btn_ports", ui.btn_ports);
    findOptional(window, "btn_edit", ui.btn_edit);
    findOptional(window, "btn_watch", ui.btn_watch);
    findOptional(window, "chk_restart", ui.chk_restart);
    findOptional(window, "btn_packages", ui.btn_packages);
    return ui;
}
