#pragma once

#include "cli/boardsession.h"
#include "cli/programoutput.h"

#include <QByteArray>

// run FILE.py: the script goes through paste mode as "Skript ausführen…" sends it (the window's
// runPasted()); its output, not the echo of its lines, streams to standard output until the
// board's prompt says it has ended. It fails when the output ends in a traceback. Ctrl-C in the
// shell interrupts the script on the board (while it is still pasted, none of it runs).
class RunTask : public BoardTask {
public:
    // `script` as pasteBytes() made it.
    explicit RunTask(const QByteArray& script) : m_script(script) {}
    void start(BoardSession& session) override;
    void interrupt(BoardSession& session) override;
    bool showsProgress() const override { return false; }

private:
    void received(BoardSession& session, const QByteArray& bytes);
    void ended(BoardSession& session);

    QByteArray m_script;
    ProgramOutput m_output;
    bool m_pasting = true;
    bool m_running = false;
    bool m_interrupted = false;
};
