#pragma once

#include "cli/boardsession.h"
#include "cli/invocation.h"

#include <QString>
#include <functional>
#include <memory>

// A command made ready for its boards: what it needs here is checked (and read) before any
// board is touched, so a local path that isn't there costs no board anything.
struct PreparedCommand {
    // A task for one board; each board gets its own.
    std::function<std::unique_ptr<BoardTask>()> makeTask;
    QString error;      // why the command can't run
    bool usage = false; // the error is in how it was written (exit status 2, not 1)
    // Whether a single board's closing line is worth telling when it succeeded (the counts of
    // a transfer); a listing or a script's output stands alone.
    bool tellsCounts = false;
};

PreparedCommand prepareCommand(const Invocation& invocation);
