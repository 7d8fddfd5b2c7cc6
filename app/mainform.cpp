#include "app/mainform.h"

#include "app/formloader.h"
#include "board/filelistview.h"
#include "plot/plotterdock.h"
#include "record/recorder.h"
#include "terminal/serialport.h"
#include "terminal/terminalwriter.h"
#include "terminal/utf8decoder.h"
#include "transfer/boardfiles.h"
#include "transfer/transferengine.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <climits>

MainForm::MainForm(QWidget* parent) : QMainWindow(nullptr) {
    Q_UNUSED(parent); // the window never has a parent
    ui = loadMainForm(QStringLiteral("zandrel.ui"), this);
    // Board output lines up in columns only in a fixed-width font, whatever the form names.
    if (!QFontInfo(ui.terminal->font()).fixedPitch())
        ui.terminal->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A missing or unreadable icon leaves the window without one.
    const QIcon icon(QStringLiteral("icon.ico"));
    if (!icon.availableSizes().isEmpty())
        setWindowIcon(icon);
    setWindowTitle(QStringLiteral("Zandrel Version 1.1 (\u00b5Py Edition)"));

    m_output = std::make_unique<TerminalWriter>(ui.terminal);
    sertimer = new QTimer(this);
    connect(sertimer, &QTimer::timeout, this, &MainForm::serialtimer);

    connect(ui.btn_connection, &QPushButton::clicked, this, &MainForm::btn_con_clicked);
    connect(ui.btn_send, &QPushButton::clicked, this, &MainForm::btn_send_clicked);
    connect(ui.btn_terminaldel, &QPushButton::clicked, this, &MainForm::delterm);
    connect(ui.btn_historydel, &QPushButton::clicked, this, &MainForm::delhistory);
    connect(ui.history, &QListWidget::itemSelectionChanged, this,
            &MainForm::history_itemSelectionChanged);
    ui.ed_senddata->installEventFilter(this);
    connect(ui.rad_crlf, &QRadioButton::clicked, this, &MainForm::changelineending);
    connect(ui.rad_lf, &QRadioButton::clicked, this, &MainForm::changelineending);
    connect(ui.rad_none, &QRadioButton::clicked, this, &MainForm::changelineending);
    connect(ui.btn_ctrlc, &QPushButton::clicked, this, &MainForm::sendctrlc);
    connect(ui.btn_listfiles, &QPushButton::clicked, this, &MainForm::listfiles);
    connect(ui.btn_uploadfile, &QPushButton::clicked, this, &MainForm::uploadprepare);
    connect(ui.btn_delfile, &QPushButton::clicked, this, &MainForm::delfile);
    connect(ui.btn_runfile, &QPushButton::clicked, this, &MainForm::runfile);
    if (ui.btn_runlocal)
        connect(ui.btn_runlocal, &QPushButton::clicked, this, &MainForm::runlocalprepare);
    if (ui.btn_softreset)
        connect(ui.btn_softreset, &QPushButton::clicked, this, &MainForm::softreset);
    if (ui.btn_downloadfile)
        connect(ui.btn_downloadfile, &QPushButton::clicked, this, &MainForm::downloadprepare);
    if (ui.btn_dirup)
        connect(ui.btn_dirup, &QPushButton::clicked, this, &MainForm::dirup);
    if (ui.btn_mkdir)
        connect(ui.btn_mkdir, &QPushButton::clicked, this, &MainForm::mkdirprepare);
    connect(ui.filelist, &QListWidget::itemDoubleClicked, this, &MainForm::enterdir);
    if (ui.btn_uploaddir)
        connect(ui.btn_uploaddir, &QPushButton::clicked, this, &MainForm::uploaddirprepare);
    m_transfers = new TransferEngine(this);
    connect(m_transfers, &TransferEngine::message, this, &MainForm::addlog);
    connect(m_transfers, &TransferEngine::progress, this, [this](qint64 done, qint64 total) {
        // The bar counts in KiB beyond what an int holds.
        const int shift = total > INT_MAX ? 10 : 0;
        ui.progbar_upload->setRange(0, int(total >> shift));
        ui.progbar_upload->setValue(int(std::min(done, total) >> shift));
    });
    if (ui.btn_cancel)
        connect(ui.btn_cancel, &QPushButton::clicked, this, &MainForm::canceltransfer);
    if (ui.btn_rename)
        connect(ui.btn_rename, &QPushButton::clicked, this, &MainForm::renameprepare);
    auto* renameKey = new QShortcut(QKeySequence(Qt::Key_F2), ui.filelist);
    renameKey->setContext(Qt::WidgetShortcut);
    connect(renameKey, &QShortcut::activated, this, &MainForm::renameprepare);
    // Each file's size, right-aligned beside its name.
    ui.filelist->setItemDelegate(new SizeDelegate(ui.filelist));

    setUpPlotter();
    setUpRecorder();
    // Files and folders dropped from the desktop upload into the board's folder.
    ui.filelist->setAcceptDrops(true);
    ui.filelist->viewport()->setAcceptDrops(true);
    m_listViewport = ui.filelist->viewport();
    m_listViewport->installEventFilter(this);
    // Watching for a vanished device to come back: a few cheap open attempts a second.
    reconnecttimer = new QTimer(this);
    reconnecttimer->setInterval(500);
    connect(reconnecttimer, &QTimer::timeout, this, &MainForm::tryreconnect);

    serial = std::make_unique<SerialPort>();
    m_abilities = std::make_shared<BoardAbilities>();
    lineending = QStringLiteral("\r\n");
    // ./run names the virtual board's port here, so a newcomer only clicks "Verbinden".
    const QString port = qEnvironmentVariable("ZANDREL_PORT");
    ui.ed_port->setText(port.isEmpty() ? QStringLiteral("COM3") : port);
    ui.ed_baud->setText(QStringLiteral("115200"));

    refreshPortCompletions();
    ui.ed_port->installEventFilter(this);
}

MainForm::~MainForm() {
    // The pane hides as the window goes; by then there is no window to tell.
    m_plotter->disconnect(this);
}

void MainForm::addlog(const QString& msg) {
    m_output->write(msg + QStringLiteral("\r\n"));
}

void MainForm::delterm() {
    m_output->clear();
}

void MainForm::closeEvent(QCloseEvent* event) {
    exitapp(event);
}

void MainForm::exitapp(QCloseEvent* event) {
    m_closing = true;
    if (m_fileDialog)
        m_fileDialog->reject(); // else the open dialog would keep the program running
    // A running transfer ends after the board's current line; the port is back here then.
    m_transfers->stopAndWait();
    m_recorder->stop();
    m_output->flush();
    serial->close();
    sertimer->stop();
    reconnecttimer->stop();
    event->accept();
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.ed_senddata && event->type() == QEvent::KeyRelease) {
        keyRelEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    if (watched == ui.ed_port && event->type() == QEvent::FocusIn)
        refreshPortCompletions();
    if (watched == m_listViewport && dropOnList(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::chooseFile(const QString& caption, const QString& filters, bool forSaving,
                          const QString& proposed, std::function<void(const QString&)> chosen) {
    choosePaths(caption, filters, forSaving ? Choice::SaveFile : Choice::OneFile, proposed,
                [chosen](const QStringList& paths) {
                    chosen(paths.isEmpty() ? QString() : paths.first());
                });
}

void MainForm::choosePaths(const QString& caption, const QString& filters, Choice choice,
                           const QString& proposed,
                           std::function<void(const QStringList&)> chosen) {
    // The dialog is application-modal but doesn't run an event loop of its own: the click that
    // opens it usually arrives inside a tick of the receive poll, and a poll nested in a modal
    // loop there could not tick, so the board's output would stop showing while it is open.
    // Started through the installed launcher, the program runs where its form is; the dialogs
    // start where the user was instead.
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
        const QStringList files = dialog->selectedFiles();
        const bool accepted = result == QDialog::Accepted && !files.isEmpty() && !m_closing;
        chosen(accepted ? files : QStringList());
    });
    dialog->open();
}
