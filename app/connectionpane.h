#pragma once

#include "line/portcatalog.h"

#include <QObject>
#include <functional>

class Dialogs;
class QCompleter;
class QStandardItemModel;
class QTimer;
class Line;
class TransferEngine;
struct MainFormUi;

// The connection group: the port's name and rate, the ports present with what they are,
// opening and closing the port, what happens when its device vanishes and comes back, and the
// board's restart.
class ConnectionPane : public QObject {
    Q_OBJECT
public:
    ConnectionPane(const MainFormUi& ui, Line& line, TransferEngine& engine, Dialogs& dialogs,
                   QObject* parent = nullptr);

    void btn_con_clicked();
    // Ctrl-C, then Ctrl-D at the empty prompt: whatever runs is interrupted and the board
    // soft-resets.
    void restartBoard();

    // Where the ports present come from (the system's, unless a test hands in its own).
    void setPortSource(std::function<QList<PortInfo>()> source);
    // Looks at the ports present again: the list follows, and a MicroPython board plugged in
    // while the field names a port that isn't there is proposed in the field.
    void refreshPorts();
    // Shows every port present, boards first; choosing one puts its name into the field.
    void showPorts();
    const QList<PortEntry>& ports() const { return m_entries; }
    // Network boards opened before, newest first (without their passwords).
    QStringList knownAddresses() const;

signals:
    void log(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A network board: its password from ZANDREL_WEBREPL_PASSWORD or asked, then opened.
    void openNetwork(const QString& typed);
    void opened();
    void openFailed(const QString& reason);
    // What the list shows: the ports' labels, then the known network boards.
    QStringList shownLabels() const;
    void remember(const QString& address);

    const MainFormUi& ui;
    Line& m_line;
    TransferEngine& m_engine;
    Dialogs& m_dialogs;
    std::function<QList<PortInfo>()> m_source;
    // The system's ports are asked again only when their sign changes (see portsFingerprint()).
    std::function<QString()> m_fingerprint;
    QString m_lastFingerprint;
    QList<PortEntry> m_entries;
    QStringList m_shown; // the labels the list shows
    QStandardItemModel* m_model;
    QCompleter* m_completer;
    QTimer* m_watch;
    QString m_opening; // the name the user asked to open, until it opened or failed
};
