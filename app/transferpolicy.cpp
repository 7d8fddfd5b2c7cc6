/*
 * Locks and unlocks the window's controls as the engine starts and finishes transfers. Both
 * signals lead to apply(), which sets every listed control afresh, so no earlier state has to be
 * remembered.
 */
#include "app/transferpolicy.h"

#include "app/mainformui.h"
#include "transfer/transferengine.h"

#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <initializer_list>

TransferPolicy::TransferPolicy(const MainFormUi& ui, TransferEngine& engine, QObject* parent)
    : QObject(parent), ui(ui) {
    connect(&engine, &TransferEngine::started, this, [this](bool transfer) {
        if (transfer) {
            this->ui.progbar_upload->setValue(0);
            apply(true);
        }
    });
    // The engine is asked instead of assuming it is idle: while it still reports a transfer, the
    // controls stay locked.
    connect(&engine, &TransferEngine::finished, this,
            [this, &engine] { apply(engine.transferRunning()); });
    apply(false);
}

void TransferPolicy::apply(bool transferring) {
    // Controls the form doesn't have are null here and are skipped.
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui.btn_connection, ui.btn_send, ui.ed_senddata, ui.btn_ctrlc, ui.btn_listfiles,
             ui.btn_uploadfile, ui.btn_delfile, ui.btn_runfile, ui.btn_runlocal, ui.btn_softreset,
             ui.btn_downloadfile, ui.btn_dirup, ui.btn_mkdir, ui.btn_uploaddir, ui.filelist,
             ui.ed_port, ui.ed_baud, ui.btn_rename, ui.btn_edit})
        if (control)
            control->setEnabled(!transferring);
    if (ui.btn_cancel)
        ui.btn_cancel->setEnabled(transferring);
}
