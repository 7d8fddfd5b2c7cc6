#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QCompleter;
class QFileDialog;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextDecoder;
class QTimer;
class SerialPort;
class TerminalWriter;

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
};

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
    void delfile();
    void runfile();
    void uploadprepare();
    void uploadfile();
    void savesleep(double delay);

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
    // Shows an open-file dialog without a nested event loop; `chosen` gets the path, or empty
    // text when the dialog was cancelled.
    void chooseLocalFile(const QString& caption, std::function<void(const QString&)> chosen);
    // Opens `name` at `baud` on `port` and prepares receiving from it.
    bool openPort(SerialPort& port, const QString& name, qint32 baud);
    void writeTyped(const QByteArray& bytes);
    void refreshPortCompletions();
    void resumePoll();
    // Shows bytes from the board in the terminal view, as the receive poll does.
    void showReceived(const QByteArray& bytes);

    std::unique_ptr<TerminalWriter> m_output;
    std::unique_ptr<QTextDecoder> m_decoder;
    QCompleter* m_portCompleter = nullptr;
    QPointer<QFileDialog> m_fileDialog;
    QString m_portName; // of the open port, for reconnecting
    qint32 m_baud = 0;
    bool m_closing = false;
};
