#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line was asked to do, read from its arguments.
struct Invocation {
    QString command;   // "ls", "cp", …; empty for the overview (--help alone)
    bool help = false; // --help: say what there is, do nothing
    QStringList ports; // -p, in order, each once ("all" as it was written)
    qint32 baud = 115200;
    bool recursive = false;   // -r (cp, rm)
    bool deleteExtra = false; // --delete (sync)
    bool source = false;      // --source (install)
    QString index;            // --index URL (install)
    QStringList operands;     // what follows the command, as written
};

// The commands there are, in the order the help lists them.
QStringList commandNames();
// Whether these arguments (without the program's name) ask for the command line rather than
// the window: a command, or one of the command line's options, first.
bool wantsCommandLine(const QStringList& arguments);

// Reads the arguments (without the program's name). Nothing, with `error` set to a line that
// says what is wrong, when they don't make a command: an unknown command or option, a value
// missing, an option the command doesn't take, no port where the command needs one, operands
// that don't fit the command (a board path without its colon, too few, too many).
std::optional<Invocation> parseInvocation(const QStringList& arguments, QString* error);
