#pragma once

#include "board/replytext.h"

#include <QObject>
#include <QString>
#include <memory>

class QKeyEvent;
class FramePacer;
class Line;
class TerminalInput;
class TransferEngine;
class TerminalWriter;
class Utf8Decoder;
struct MainFormUi;

// The terminal: the view with what the board sends and the program's log lines, the input
// line with its line ending and history, and Ctrl-C.
class TerminalPane : public QObject {
    Q_OBJECT
public:
    // `lineending` is the window's: appended to every typed line.
    TerminalPane(const MainFormUi& ui, Line& line, TransferEngine& engine, QString& lineending,
                 QObject* parent = nullptr);
    ~TerminalPane() override;

    void addlog(const QString& msg);
    void delterm();
    // Bytes from the board, exactly as received, for the view.
    void showReceived(const QByteArray& bytes);
    // The board's own output during board work: the prompt it ends with waits for the work's
    // end (workSettled()).
    void showDuringWork(const QByteArray& bytes);
    // Board work is over: where it left the board at its prompt, the view ends at exactly one.
    void workSettled(bool atPrompt);
    // Puts what waits for the view into it now.
    void flush();

    void senddata();
    void keyRelEvent(QKeyEvent* event);
    void changelineending();
    void history_itemSelectionChanged();
    void delhistory();
    void sendctrlc();

signals:
    // What the board sent, exactly as received, and as text.
    void received(const QByteArray& bytes);
    void receivedText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(const QByteArray& bytes);
    void show(const QByteArray& bytes);
    void showQueued();

    const MainFormUi& ui;
    Line& m_line;
    QString& m_lineending;
    std::unique_ptr<TerminalWriter> m_writer;
    std::unique_ptr<Utf8Decoder> m_decoder;
    QString m_read; // the last read, decoded
    FramePacer* m_pacer;
    PromptFold m_fold;
    TerminalInput* m_input;
};
