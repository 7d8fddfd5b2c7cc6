#pragma once

#include "cli/boardsession.h"
#include "cli/consoleio.h"

#include <memory>

class StdinReader;

// repl: the board's prompt in the shell. Keys go to the board as they are typed (on a terminal
// in raw mode: Ctrl-C and Ctrl-D too), the board's bytes come out as they are; Ctrl-] (or the
// end of standard input) leaves.
class ReplTask : public BoardTask {
public:
    void start(BoardSession& session) override;
    // Ctrl-C reaching the program (standard input no terminal) goes to the board.
    void interrupt(BoardSession& session) override;
    bool showsProgress() const override { return false; }

private:
    void typed(BoardSession& session, const QByteArray& bytes);
    void leave(BoardSession& session);

    std::unique_ptr<RawInput> m_raw;
    StdinReader* m_input = nullptr;
    bool m_interactive = false;
};
