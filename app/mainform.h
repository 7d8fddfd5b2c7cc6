#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QCompleter;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QListWidgetItem;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class BoardExchange;
class BoardFiles;
class SerialPort;
class TerminalWriter;
class PlotterDock;
class Recorder;
class TransferEngine;
struct UploadPlan;
struct FileCopy;
struct BoardEntry;
struct BoardAbilities;
class Utf8Decoder;

// The named controls of the window, as the form file provides them.
struct MainFormUi {
    QPushButton* btn_connection = nullptr;
    QPushButton* btn_send = nullptr;
    QPushButton* btn_terminaldel = nullptr;
    QPushButton* btn_historydel = nullptr;
    QListWidget* history = nullptr;
    QLineEdit* ed_senddata = nullptr;
    QRadioButton* rad_crlf = nullptr;
    QRadioButton* rad_lf = nullptr;
    QRadioButton* rad_none = nullptr;
    QPushButton* btn_ctrlc = nullptr;
    QPushButton* btn_listfiles = nullptr;
    QPushButton* btn_uploadfile = nullptr;
    QPushButton* btn_delfile = nullptr;
    QPushButton* btn_runfile = nullptr;
    QLineEdit* ed_port = nullptr;
    QLineEdit* ed_baud = nullptr;
    QPlainTextEdit* terminal = nullptr;
    QListWidget* filelist = nullptr;
    QProgressBar* progbar_upload = nullptr;
    // Optional: a form may lack these.
    QPushButton* btn_runlocal = nullptr;
    QPushButton* btn_softreset = nullptr;
    QPushButton* btn_downloadfile = nullptr;
    QPushButton* btn_dirup = nullptr;
    QPushButton* btn_mkdir = nullptr;
    QLabel* lbl_boarddir = nullptr;
    QPushButton* btn_uploaddir = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_rename = nullptr;
    QLabel* lbl_freespace = nullptr;
    QPushButton* btn_plotter = nullptr;
    QPushButton* btn_record = nullptr;
    QCheckBox* chk_timestamp = nullptr;
};

// The filters of the dialogs that choose a local file to upload or run.
inline const QString scriptFilters = QStringLiteral("Python Skripte (*.py);;Alle Dateien (*)");

// The one window of the program. It owns the port, the receive-poll timer and all state; every
// handler of the terminal and of the board's files is one of its operations.
//
// Construction reads "zandrel.ui" and "icon.ico" from the working directory and throws
// FormLoadError when the form can't be used.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    // Window and log (app/mainform.cpp)
    void addlog(const QString& msg);
    void delterm();

    // Connection and receive poll (terminal/connection.cpp, terminal/receivepoll.cpp)
    void btn_con_clicked();
    void serialtimer();
    // While the open port's device is gone: reopens it once it is back (terminal/connection.cpp).
    void tryreconnect();

    // Sending and history (terminal/sending.cpp)
    void senddata();
    void btn_send_clicked();
    void keyRelEvent(QKeyEvent* event);
    void changelineending();
    void history_itemSelectionChanged();
    void delhistory();
    void sendctrlc();

    // The board's files (board/filelist.cpp, board/upload.cpp)
    void listfiles();
    // Deletes the selected entry; several, or a folder with content, after a question.
    void delfile();
    void runfile();
    // Chooses local files; one goes as uploadfile(), several as uploadpaths().
    void uploadprepare();
    // Uploads `filetoupload` into the board's current folder.
    void uploadfile();
    // Chooses a local folder and uploads it with its tree.
    void uploaddirprepare();
    // Uploads local files and folders into the board folder `into` (empty: the current one).
    void uploadpaths(const QStringList& localPaths, const QString& into = QString());

    // Download and folders (board/download.cpp, board/folders.cpp)
    // One selected file: a save dialog; several entries or a folder: a local folder.
    void downloadprepare();
    void downloadfile(const QString& boardName, const QString& localPath);
    // Downloads the board entries `names` (files and folders of the current folder) into the
    // local folder `localFolder`, asking before replacing local files.
    void downloadentries(const QStringList& names, const QString& localFolder);
    void enterdir(QListWidgetItem* item);
    void dirup();
    void mkdirprepare();
    void makedir(const QString& name);
    // Asks for a new name of the selected entry, proposing the old one.
    void renameprepare();
    // Renames the entry `from` of the current folder; an existing `to` is never overwritten.
    void renameentry(const QString& from, const QString& to);
    static bool isFolder(const QListWidgetItem* item);

    // Transfers in the background (board/transfers.cpp)
    bool transferRunning() const;
    // Stops the running transfer after the board's current line.
    void canceltransfer();

    // Plotter and recording (plot/, record/; wired in app/mainform.cpp)
    void toggleplotter(bool shown);
    // Chooses a file and records into it, or ends the recording.
    void recordprepare();
    void startrecording(const QString& path);
    PlotterDock* plotter() const { return m_plotter; }
    Recorder* recorder() const { return m_recorder; }

    // Running code on the board (board/runlocal.cpp)
    void runlocalprepare();
    void runlocal(const QString& path);
    void softreset();

    MainFormUi ui;
    QTimer* sertimer = nullptr;
    QTimer* reconnecttimer = nullptr;
    std::unique_ptr<SerialPort> serial;
    QString lineending;
    std::optional<QString> filetoupload;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void exitapp(QCloseEvent* event);
    // Shows a file dialog without a nested event loop; `chosen` gets the path, or empty text
    // when the dialog was cancelled.
    void chooseFile(const QString& caption, const QString& filters, bool forSaving,
                    const QString& proposed, std::function<void(const QString&)> chosen);
    enum class Choice { OneFile, Files, SaveFile, Folder };
    // The same for every kind of choice; `chosen` gets the paths, none when cancelled.
    void choosePaths(const QString& caption, const QString& filters, Choice choice,
                     const QString& proposed, std::function<void(const QStringList&)> chosen);
    // Types one statement into the board's prompt with the receive poll stopped; the reply
    // shows in the terminal only when it reports an error.
    void boardstatement(const QString& statement);
    // Asks the board for its current folder, which listed entries are folders, the files'
    // sizes and the free space, and shows them, folders first (after a listing, with the
    // receive poll stopped).
    void showdetails(BoardExchange& board);
    void showfreespace(const std::optional<QStringList>& statvfs);
    // Opens `name` at `baud` on `port` and prepares receiving from it.
    bool openPort(SerialPort& port, const QString& name, qint32 baud);
    void writeTyped(const QByteArray& bytes);
    void refreshPortCompletions();
    void resumePoll();
    // The end of an upload or download: drops what is left unread, enables the window and
    // resumes the receive poll.
    void endTransfer();
    // Shows bytes from the board in the terminal view, as the receive poll does.
    void showReceived(const QByteArray& bytes);
    // Runs `job` on the board in the transfer engine's thread, with the receive poll stopped
    // and the controls that would clash disabled; `done` runs in the window once it ended.
    void startTransfer(const std::function<void(BoardFiles&, TransferEngine&)>& job,
                       std::function<void()> done = {});
    void setTransferring(bool on);
    void startUpload(const UploadPlan& plan, bool oneFile);
    // Reads every entry under the board's `names`, then hands them to `then` (not on failure).
    void walkentries(const QStringList& names, std::function<void(const QList<BoardEntry>&)> then);
    void startDownload(const QStringList& folders, const QList<FileCopy>& files);
    // Deletes `names`, with `what` describing their content for the question (empty: no
    // question).
    void deleteentries(const QStringList& names, const QString& what);
    // Asks a yes/no question without a nested event loop; `yes` runs on yes.
    void confirm(const QString& title, const QString& question, std::function<void()> yes);
    // Files and folders dropped onto the file list.
    bool dropOnList(QEvent* event);
    // The plot pane and the recorder, created and wired at construction (plot/plotwindow.cpp).
    void setUpPlotter();
    void setUpRecorder();

    std::unique_ptr<TerminalWriter> m_output;
    TransferEngine* m_transfers = nullptr;
    // What the connected board can do (unpack deflate streams), learned by the first upload.
    std::shared_ptr<BoardAbilities> m_abilities;
    QObject* m_listViewport = nullptr; // where files are dropped
    PlotterDock* m_plotter = nullptr;
    Recorder* m_recorder = nullptr;
    std::unique_ptr<Utf8Decoder> m_decoder;
    QCompleter* m_portCompleter = nullptr;
    QPointer<QFileDialog> m_fileDialog;
    QString m_portName; // of the open port, for reconnecting
    qint32 m_baud = 0;
    bool m_closing = false;
    bool m_stopScript = false; // "Abbrechen" while a local script is pasted
    bool m_scriptRunning = false;
};
