/*
 * Builds the program's window and wires its parts together: one line, one engine working on that
 * line, and panes that share both along with the loaded controls. Data received by the terminal
 * pane is passed on by signals to recording and the plotter, file changes on the board lead back
 * to a new file listing, and the panes' log messages end up in the terminal. Most handlers just
 * forward to a pane. Closing can take two passes: the first asks running work to stop, and the
 * engine's idle signal triggers the second.
 */
#include "app/mainform.h"

#include "app/connectionpane.h"
#include "app/dialogs.h"
#include "app/filespane.h"
#include "app/formloader.h"
#include "app/packagesdialog.h"
#include "app/plotpane.h"
#include "app/recordpane.h"
#include "app/terminalpane.h"
#include "app/transferpolicy.h"
#include "app/transferspane.h"
#include "app/watchpane.h"
#include "line/line.h"
#include "transfer/transferengine.h"
#include "watch/folderwatch.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

namespace {

// Closing while the board works: the work gets this long to leave the board tidy (no
// temporary file behind) before the line is cut.
constexpr int closeGraceMs = 800;

} // namespace

MainForm::MainForm(QWidget* parent) : QMainWindow(nullptr) {
    Q_UNUSED(parent); // the window never has a parent
    // Must come first: the panes below receive these controls. If it throws, no pane exists yet
    // and the exception leaves the constructor.
    ui = loadMainForm(QStringLiteral("zandrel.ui"), this);
    // A missing or unreadable icon leaves the window without one.
    const QIcon icon(QStringLiteral("icon.ico"));
    if (!icon.availableSizes().isEmpty())
        setWindowIcon(icon);
    setWindowTitle(QStringLiteral("Zandrel Version 1.1 (\u00b5Py Edition)"));

    // The order follows the dependencies: the engine needs the line, and the panes need the line,
    // the engine or the dialogs. A new pane belongs after everything it is given.
    serial = new Line(this);
    lineending = QStringLiteral("\r\n");
    m_dialogs = new Dialogs(this);
    m_engine = new TransferEngine(*serial, this);
    m_terminal = new TerminalPane(ui, *serial, *m_engine, lineending, this);
    m_connection = new ConnectionPane(ui, *serial, *m_engine, *m_dialogs, this);
    m_files = new FilesPane(ui, *serial, *m_engine, *m_dialogs, this);
    m_policy = new TransferPolicy(ui, *m_engine, this);
    m_transfers = new TransfersPane(ui, *serial, *m_engine, *m_dialogs, filetoupload, this);
    m_plot = new PlotPane(ui, *this, *m_dialogs, this);
    m_record = new RecordPane(ui, *m_dialogs, this);
    m_watch = new WatchPane(ui, *serial, *m_engine, *m_dialogs, this);

    connect(m_connection, &ConnectionPane::log, this, &MainForm::addlog);
    connect(m_files, &FilesPane::log, this, &MainForm::addlog);
    connect(m_transfers, &TransfersPane::log, this, &MainForm::addlog);
    connect(m_plot, &PlotPane::log, this, &MainForm::addlog);
    connect(m_record, &RecordPane::log, this, &MainForm::addlog);
    connect(m_watch, &WatchPane::log, this, &MainForm::addlog);
    // The button is optional in the form, and connecting a null sender would only produce a
    // runtime warning. The selection is read at the click, not now.
    if (ui.btn_edit)
        connect(ui.btn_edit, &QPushButton::clicked, this,
                [this] { m_watch->edit(m_files->selection()); });
    connect(m_terminal, &TerminalPane::received, m_record, &RecordPane::received);
    connect(m_terminal, &TerminalPane::receivedText, m_plot, &PlotPane::receivedText);
    connect(m_files, &FilesPane::deleteWanted, m_transfers, &TransfersPane::deleteEntries);
    // Closes the loop after a transfer or deletion: the file list is read from the board again.
    connect(m_transfers, &TransfersPane::boardChanged, m_files, &FilesPane::listfiles);
    connect(serial, &Line::writeStalled, this, [this] {
        addlog(
            QStringLiteral("Das Gerät nimmt seit %1 s nichts an; was gesendet wurde, wartet noch")
                   .arg(Line::stallBoundMs / 1000));
    });
    connect(&m_watch->watch(), &FolderWatch::boardFoldersChanged, m_files,
            &FilesPane::boardFoldersChanged);
    if (ui.btn_packages)
        connect(ui.btn_packages, &QPushButton::clicked, this, &MainForm::openPackages);
    if (ui.btn_downloadfile)
        connect(ui.btn_downloadfile, &QPushButton::clicked, this,
                [this] { m_transfers->askDownload(m_files->selection()); });
}

MainForm::~MainForm() {
    // The engine's work ends before the line it holds goes; the panes, which watch the
    // window's controls, go before the controls do.
    delete m_engine;
    m_engine = nullptr;
    // These objects are children of the window, and deleting them here takes them out of its child
    // list, so the base destructor doesn't delete them a second time.
    delete m_policy;
    delete m_watch;
    delete m_plot;
    delete m_record;
    delete m_transfers;
    delete m_files;
    delete m_connection;
    delete m_terminal;
}

void MainForm::addlog(const QString& msg) {
    m_terminal->addlog(msg);
}

void MainForm::delterm() {
    m_terminal->delterm();
}

void MainForm::btn_con_clicked() {
    m_connection->btn_con_clicked();
}

void MainForm::serialtimer() {
    serial->drain();
}

void MainForm::senddata() {
    m_terminal->senddata();
}

void MainForm::btn_send_clicked() {
    m_terminal->senddata();
}

void MainForm::keyRelEvent(QKeyEvent* event) {
    m_terminal->keyRelEvent(event);
}

void MainForm::changelineending() {
    m_terminal->changelineending();
}

void MainForm::history_itemSelectionChanged() {
    m_terminal->history_itemSelectionChanged();
}

void MainForm::delhistory() {
    m_terminal->delhistory();
}

void MainForm::sendctrlc() {
    m_terminal->sendctrlc();
}

void MainForm::listfiles() {
    m_files->listfiles();
}

void MainForm::delfile() {
    m_files->delfile();
}

void MainForm::runfile() {
    m_files->runfile();
}

void MainForm::uploadprepare() {
    m_transfers->uploadprepare();
}

void MainForm::uploadfile() {
    m_transfers->uploadfile();
}

void MainForm::openPackages() {
    // Closing the dialog only hides it, so later calls bring back the same one with its package
    // list and log.
    if (!m_packages) {
        m_packages = new PackagesDialog(*serial, *m_engine, this);
        connect(m_packages, &PackagesDialog::log, this, &MainForm::addlog);
        connect(m_packages, &PackagesDialog::boardChanged, m_files, &FilesPane::listfiles);
    }
    m_packages->show();
    // The dialog isn't modal and may already be open behind the main window; show() alone would
    // not bring it forward.
    m_packages->raise();
    m_packages->activateWindow();
}

bool MainForm::transferRunning() const {
    return m_engine->transferRunning();
}

void MainForm::cancelTransfer() {
    m_transfers->cancelTransfer();
}

void MainForm::closeEvent(QCloseEvent* event) {
    exitapp(event);
}

void MainForm::exitapp(QCloseEvent* event) {
    // Runs once, however often closing is tried. A second click on the close button, or the
    // close() that idle triggers, goes straight to the check below.
    if (!m_closing) {
        m_closing = true;
        m_dialogs->closeAll();
        m_plot->stop();
        m_record->stop();
        m_terminal->flush();
        m_engine->shutDown();
    }
    if (m_engine->busy()) {
        // The running work ends after the board's current line and cleans up behind itself;
        // the window closes then. A board that doesn't answer gets its line cut.
        event->ignore();
        // Idle calls close() again, which comes back here with the engine free and accepts. The
        // unique connection keeps repeated close attempts from stacking up several calls.
        connect(m_engine, &TransferEngine::idle, this, &QWidget::close, Qt::UniqueConnection);
        // With the line as context object, the timer does nothing if the line is destroyed before
        // the 800 ms are over.
        QTimer::singleShot(closeGraceMs, serial, &Line::close);
        return;
    }
    serial->close();
    event->accept();
}
