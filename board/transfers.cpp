/*
 * Starts the window's board jobs one at a time and handles what leads to them, such as questions
 * and files dropped on the list. Uploads, downloads and folder walks go through startTransfer(),
 * which stops the timer, locks the controls and hands the job to m_transfers. The finished signal
 * unlocks them, calls endTransfer() and then runs the job's own follow-up. Scripts run by
 * runlocal() share the lock and the cancel flag.
 */
#include "app/mainform.h"
#include "terminal/serialport.h"
#include "transfer/boardfiles.h"
#include "transfer/jobs.h"
#include "transfer/transferengine.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

// A script runs outside m_transfers, so its own flag has to count too; otherwise a transfer could
// start between two pasted lines.
bool MainForm::transferRunning() const {
    return m_transfers->running() || m_scriptRunning;
}

// Sets both stops without asking which work runs. A flag left over from a transfer doesn't stop
// the next script, since runlocal() clears it first.
void MainForm::canceltransfer() {
    m_transfers->stop();
    m_stopScript = true;
}

void MainForm::setTransferring(bool on) {
    // The terminal and the history stay readable and scrollable; what would talk to the board
    // meanwhile waits.
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui.btn_connection, ui.btn_send, ui.ed_senddata, ui.btn_ctrlc, ui.btn_listfiles,
             ui.btn_uploadfile, ui.btn_delfile, ui.btn_runfile, ui.btn_runlocal, ui.btn_softreset,
             ui.btn_downloadfile, ui.btn_dirup, ui.btn_mkdir, ui.btn_uploaddir, ui.filelist,
             ui.ed_port, ui.ed_baud})
        if (control)
            control->setEnabled(!on);
    if (ui.btn_cancel)
        ui.btn_cancel->setEnabled(on);
}

void MainForm::startTransfer(const std::function<void(BoardFiles&, TransferEngine&)>& job,
                             std::function<void()> done) {
    // A refused start is silent: neither job nor done is called.
    if (!serial->isOpen() || transferRunning() || m_closing)
        return;
    sertimer->stop();
    setTransferring(true);
    ui.progbar_upload->setValue(0);
    // connect() returns the handle only after the lambda is made, hence the shared holder.
    // m_transfers serves job after job, so without the disconnect this done would run again when
    // the next one finishes.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_transfers, &TransferEngine::finished, this, [this, connection, done] {
        disconnect(*connection);
        setTransferring(false);
        // Unread input is dropped before done() runs; the other way round, replies to work that
        // done() starts could be lost.
        endTransfer();
        if (done)
            done();
    });
    m_transfers->start(*serial, job);
}

void MainForm::walkentries(const QStringList& names,
                           std::function<void(const QList<BoardEntry>&)> then) {
    auto entries = std::make_shared<QList<BoardEntry>>();
    // Starts as false, so a job that ends without setting it never reaches then.
    auto ok = std::make_shared<bool>(false);
    startTransfer(
        [names, entries, ok](BoardFiles& board, TransferEngine& engine) {
            runWalk(board, engine, names, *entries, *ok);
        },
        [entries, ok, then] {
            if (*ok)
                then(*entries);
        });
}

void MainForm::startUpload(const UploadPlan& plan, bool oneFile) {
    // The job has the abilities alone while it runs; the window reads them only between jobs.
    std::shared_ptr<BoardAbilities> abilities = m_abilities;
    // The list shows what the board holds now.
    startTransfer(
        [plan, oneFile, abilities](BoardFiles& board, TransferEngine& engine) {
            TransferCounts counts; // the job logs its own summary
            runUpload(board, engine, plan, oneFile, *abilities, counts);
        },
        [this] {
            // A vanished device is reported already; nothing to list until it is back.
            if (!serial->isLost())
                listfiles();
        });
}

void MainForm::startDownload(const QStringList& folders, const QList<FileCopy>& files) {
    // One folder with one file in it doesn't count as oneFile, because folders isn't empty.
    const bool oneFile = folders.isEmpty() && files.size() == 1;
    std::shared_ptr<BoardAbilities> abilities = m_abilities;
    startTransfer([folders, files, oneFile, abilities](BoardFiles& board, TransferEngine& engine) {
        TransferCounts counts; // the job logs its own summary
        runDownload(board, engine, folders, files, oneFile, *abilities, counts);
    });
}

void MainForm::confirm(const QString& title, const QString& question, std::function<void()> yes) {
    // Without a nested event loop, for the reason the file dialogs have none.
    auto* box = new QMessageBox(QMessageBox::Question, title, question,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::finished, this, [this, box, yes](int) {
        // Tied to this window, so the call is dropped if the window is destroyed first; yes runs
        // after the box's closing code has returned.
        if (box->clickedButton() == box->button(QMessageBox::Yes) && !m_closing)
            QTimer::singleShot(0, this, yes);
    });
    box->open();
}

bool MainForm::dropOnList(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() && serial->isOpen() && !transferRunning()) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    // The port and running jobs aren't checked again here: uploadpaths() and startTransfer()
    // refuse if either changed since the last move.
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList local;
        for (const QUrl& url : drop->mimeData()->urls()) {
            if (url.isLocalFile())
                local << url.toLocalFile();
            else
                addlog(QStringLiteral("Nicht hochgeladen, keine lokale Datei: ") +
                       url.toDisplayString());
        }
        // Dropped onto a folder entry: into that folder.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QPoint at = drop->position().toPoint();
#else
        const QPoint at = drop->pos();
#endif
        // itemAt() gives null over empty space, so isFolder() must be false for null; into then
        // stays empty.
        const QListWidgetItem* target = ui.filelist->itemAt(at);
        const QString into = isFolder(target) ? target->text() : QString();
        drop->acceptProposedAction();
        // Deferred so that the program the files were dragged from isn't kept waiting while the
        // upload is planned.
        if (!local.isEmpty())
            QTimer::singleShot(0, this, [this, local, into] { uploadpaths(local, into); });
        return true;
    }
    default:
        return false;
    }
}
