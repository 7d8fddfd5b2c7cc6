#pragma once

#include <QObject>

class QCompleter;
class SerialLine;
class TransferEngine;
struct MainFormUi;

// The connection group: the port's name and rate, opening and closing it, what happens when
// its device vanishes and comes back, and the board's restart.
class ConnectionPane : public QObject {
    Q_OBJECT
public:
    ConnectionPane(const MainFormUi& ui, SerialLine& line, TransferEngine& engine,
                   QObject* parent = nullptr);

    void btn_con_clicked();
    // Ctrl-C, then Ctrl-D at the empty prompt: whatever runs is interrupted and the board
    // soft-resets.
    void softreset();
    // Offers the serial ports present right now as completions of the port field.
    void refreshPortCompletions();

signals:
    void log(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const MainFormUi& ui;
    SerialLine& m_line;
    TransferEngine& m_engine;
    QCompleter* m_completer = nullptr;
};
