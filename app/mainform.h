#pragma once

#include "app/mainformui.h"

#include <QMainWindow>
#include <QString>
#include <optional>

class ConnectionPane;
class Dialogs;
class FilesPane;
class PackagesDialog;
class PlotPane;
class RecordPane;
class QKeyEvent;
class Line;
class TerminalPane;
class TransferEngine;
class TransferPolicy;
class TransfersPane;
class WatchPane;

// The one window of the program. It owns the port's owner (`serial`), the engine that runs
// every piece of board work, and the panes that show them: the connection, the terminal, the
// board's files, the transfers, the plotter and recording. The handlers named here delegate to
// the pane that does the work.
//
// Construction reads "zandrel.ui" and "icon.ico" from the working directory and throws
// FormLoadError when the form can't be used.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    // Window and log
    void addlog(const QString& msg);
    void delterm();

    // Connection and receiving
    void btn_con_clicked();
    // Shows what the port holds now; the port's readyRead does the same by itself.
    void serialtimer();

    // Sending and history
    void senddata();
    void btn_send_clicked();
    void keyRelEvent(QKeyEvent* event);
    void changelineending();
    void history_itemSelectionChanged();
    void delhistory();
    void sendctrlc();

    // The board's files
    void listfiles();
    void delfile();
    void runfile();
    void uploadprepare();
    void uploadfile();

    // "Pakete…": the window that installs packages, made when first opened.
    void openPackages();

    // Board work in the background
    bool transferRunning() const;
    void cancelTransfer();

    ConnectionPane& connection() const { return *m_connection; }
    TerminalPane& terminalPane() const { return *m_terminal; }
    FilesPane& files() const { return *m_files; }
    TransfersPane& transfers() const { return *m_transfers; }
    PlotPane& plotPane() const { return *m_plot; }
    RecordPane& recordPane() const { return *m_record; }
    WatchPane& watchPane() const { return *m_watch; }
    TransferEngine& engine() const { return *m_engine; }

    MainFormUi ui;
    Line* serial = nullptr;
    QString lineending;
    std::optional<QString> filetoupload;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void exitapp(QCloseEvent* event);

    Dialogs* m_dialogs = nullptr;
    TransferEngine* m_engine = nullptr;
    ConnectionPane* m_connection = nullptr;
    TerminalPane* m_terminal = nullptr;
    FilesPane* m_files = nullptr;
    TransferPolicy* m_policy = nullptr;
    TransfersPane* m_transfers = nullptr;
    PlotPane* m_plot = nullptr;
    RecordPane* m_record = nullptr;
    WatchPane* m_watch = nullptr;
    PackagesDialog* m_packages = nullptr; // made when first opened
    bool m_closing = false;
};
