#pragma once

#include "board/replytext.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

class QKeyEvent;
class QTimer;
class FramePacer;
class SerialLine;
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
    TerminalPane(const MainFormUi& ui, SerialLine& line, TransferEngine& engine,
                 QString& lineending, QObject* parent = nullptr);
    ~TerminalPane() override;

    void addlog(const QString& msg);
    void delterm();
    // Bytes from the board, exactly as received, for the view.
    void showReceived(const QByteArray& bytes);
    // The same, for what the board sent around work done out of sight: the prompt it ends
    // with shows once.
    void showAfterHiddenWork(const QByteArray& bytes);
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
    // Shows the start of a prompt held back after hidden work, before anything else shows.
    void showHeldPrompt();

    const MainFormUi& ui;
    SerialLine& m_line;
    QString& m_lineending;
    std::unique_ptr<TerminalWriter> m_writer;
    std::unique_ptr<Utf8Decoder> m_decoder;
    FramePacer* m_pacer;
    HiddenWorkFold m_fold;
    QTimer* m_heldPrompt; // shows a held start of a prompt whose rest doesn't come
    TerminalInput* m_input;
};
