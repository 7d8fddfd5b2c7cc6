#pragma once

// `zandrel COMMAND …` without a window. Decided before any application object exists: the
// command line makes a QCoreApplication only, so it runs without a display (over SSH, in CI).

// Whether the program's arguments ask for the command line (a command, --help, -p, --baud
// first); otherwise the window opens as always.
bool isCommandLine(int argc, char** argv);

// Runs the command and returns the exit status: 0 when every board succeeded, 1 when any
// failed (or Ctrl-C came), 2 for a usage error.
int runCommandLine(int argc, char** argv);
