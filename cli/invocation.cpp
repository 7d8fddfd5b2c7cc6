/*
 * Turns the program's arguments into an Invocation, or into one German line that says what is
 * wrong. wantsCommandLine() is a quick look that only chooses between shell and window;
 * parseInvocation() does the real reading in one pass from left to right. Options may stand before
 * or after the command, so those that belong to a command are collected and checked after the
 * pass, followed by the operands and then the ports. The first problem found ends the parse, and
 * its line is the one reported.
 */
#include "cli/invocation.h"

#include "cli/boardpath.h"

namespace {

bool isCommand(const QString& word) {
    return commandNames().contains(word);
}

// "--name=value" or "--name value": the value, taking the next argument where needed.
std::optional<QString> valueOf(const QStringList& arguments, int& i, const QString& name) {
    // The short -p doesn't begin with "--port=", so it falls through to the next argument. Moving
    // `i` onto the value keeps the caller's loop from reading it again: in "-p COM3 ls" `i` goes
    // from 0 to 1, and the loop goes on with "ls". The next argument is taken even when it starts
    // with '-'.
    const QString& argument = arguments[i];
    if (argument.startsWith(name + QLatin1Char('=')))
        return argument.mid(name.size() + 1);
    if (i + 1 >= arguments.size())
        return std::nullopt;
    return arguments[++i];
}

QString withoutColon(const QString& command, const QString& operand) {
    // Both %2 are filled by the one arg() call, and a percent sign inside the path isn't
    // substituted again: "ls lib" gives "ls: Board-Pfad ohne Doppelpunkt: lib (gemeint ist :lib)".
    return QStringLiteral("%1: Board-Pfad ohne Doppelpunkt: %2 (gemeint ist :%2)")
        .arg(command, operand);
}

// The operands fit the command; otherwise the line that says why not.
QString checkOperands(const Invocation& invocation) {
    const QString& command = invocation.command;
    const QStringList& operands = invocation.operands;
    // A negative `most` means no upper limit. The index `most` is that of the first operand too
    // many: "ls :a :b" with a limit of 1 names ":b".
    const auto count = [&](int least, int most) -> QString {
        if (operands.size() < least)
            return QStringLiteral("%1: zu wenige Angaben (zandrel %1 --help)").arg(command);
        if (most >= 0 && operands.size() > most)
            return QStringLiteral("%1: zu viele Angaben: %2").arg(command, operands.value(most));
        return QString();
    };
    const auto allOnBoard = [&](const QStringList& paths) -> QString {
        for (const QString& path : paths)
            if (!isBoardPath(path))
                return withoutColon(command, path);
        return QString();
    };
    // Stays empty when the operands fit. The number is checked before the paths, so the branches
    // below can use first(), last() and fixed indexes without looking at the size again.
    QString why;
    if (command == QLatin1String("ports") || command == QLatin1String("reset") ||
        command == QLatin1String("repl")) {
        why = count(0, 0);
    } else if (command == QLatin1String("ls")) {
        why = count(0, 1);
        if (why.isEmpty())
            why = allOnBoard(operands);
    } else if (command == QLatin1String("rm")) {
        why = count(1, -1);
        if (why.isEmpty())
            why = allOnBoard(operands);
    } else if (command == QLatin1String("mkdir")) {
        why = count(1, 1);
        if (why.isEmpty())
            why = allOnBoard(operands);
    } else if (command == QLatin1String("mv")) {
        why = count(2, 2);
        if (why.isEmpty())
            why = allOnBoard(operands);
    } else if (command == QLatin1String("cp")) {
        why = count(2, -1);
        if (!why.isEmpty())
            return why;
        // The last operand sets the direction, and every source must lie on the other side. "cp
        // a.py :lib" uploads; "cp a.py :b.py :lib" stops at ":b.py", since source and target are
        // both on the board; "cp a b" has no board side at all.
        const bool up = isBoardPath(operands.last());
        const QStringList sources = operands.mid(0, operands.size() - 1);
        for (const QString& source : sources) {
            if (isBoardPath(source) == up)
                return up ? QStringLiteral("cp: Quelle und Ziel liegen beide auf dem Board: %1")
                                .arg(source)
                          : QStringLiteral("cp: keine Seite ist ein Board-Pfad mit Doppelpunkt "
                                           "(:PFAD): %1")
                                .arg(source);
        }
    } else if (command == QLatin1String("sync")) {
        why = count(1, 2);
        if (!why.isEmpty())
            return why;
        if (isBoardPath(operands.first()))
            return QStringLiteral("sync: der lokale Ordner kommt zuerst, ohne Doppelpunkt: %1")
                .arg(operands.first());
        // The board folder may be left out; only a second operand that is given needs its colon.
        if (operands.size() == 2 && !isBoardPath(operands[1]))
            return withoutColon(command, operands[1]);
    } else if (command == QLatin1String("run")) {
        why = count(1, 1);
        if (why.isEmpty() && isBoardPath(operands.first()))
            why = QStringLiteral("run: führt eine lokale Datei aus, ohne Doppelpunkt: %1")
                      .arg(operands.first());
    } else if (command == QLatin1String("install")) {
        why = count(1, -1);
    }
    return why;
}

// The options each command takes beside -p, --baud and --help.
bool takes(const QString& command, const QString& option) {
    if (option == QLatin1String("-r"))
        return command == QLatin1String("cp") || command == QLatin1String("rm");
    if (option == QLatin1String("--delete"))
        return command == QLatin1String("sync");
    // Reached only with --source or --index, because parseInvocation() collects no other names. A
    // new command option needs its own line above, or it would count as one of install's.
    return command == QLatin1String("install"); // --source, --index
}

} // namespace

QStringList commandNames() {
    return {QStringLiteral("ports"), QStringLiteral("ls"),    QStringLiteral("cp"),
            QStringLiteral("rm"),    QStringLiteral("mkdir"), QStringLiteral("mv"),
            QStringLiteral("sync"),  QStringLiteral("run"),   QStringLiteral("install"),
            QStringLiteral("reset"), QStringLiteral("repl")};
}

bool wantsCommandLine(const QStringList& arguments) {
    if (arguments.isEmpty())
        return false;
    // A word first: a command, or a mistyped one that deserves its usage line (the window takes
    // no words; Qt's own options start with '-').
    if (!arguments.first().startsWith(QLatin1Char('-')))
        return true;
    // The first argument is an option here, perhaps one of Qt's. "-platform offscreen" matches
    // nothing and opens the window, while "-platform offscreen ls" is caught by its command.
    for (const QString& argument : arguments) {
        if (isCommand(argument))
            return true;
        for (const char* option : {"-h", "--help", "-p", "--port", "--baud"})
            if (argument == QLatin1String(option))
                return true;
        if (argument.startsWith(QLatin1String("--port=")) ||
            argument.startsWith(QLatin1String("--baud=")))
            return true;
    }
    return false;
}

std::optional<Invocation> parseInvocation(const QStringList& arguments, QString* error) {
    Invocation invocation;
    QStringList flags; // command options, checked once the command is known
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a word, and after "--" everything does, so "rm -- -x" hands "-x" on
        // as an operand.
        const bool option =
            !optionsEnd && argument.startsWith(QLatin1Char('-')) && argument.size() > 1;
        if (!option) {
            // The first word that isn't an option or an option's value is the command; later ones
            // are operands, even when they spell a command's name.
            if (invocation.command.isEmpty() && !invocation.help) {
                if (!isCommand(argument)) {
                    *error = QStringLiteral("unbekannter Befehl: %1").arg(argument);
                    return std::nullopt;
                }
                invocation.command = argument;
            } else if (invocation.command.isEmpty()) {
                // "--help ls"
                if (!isCommand(argument)) {
                    *error = QStringLiteral("unbekannter Befehl: %1").arg(argument);
                    return std::nullopt;
                }
                invocation.command = argument;
            } else {
                invocation.operands << argument;
            }
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            invocation.help = true;
        } else if (argument == QLatin1String("-p") || argument == QLatin1String("--port") ||
                   argument.startsWith(QLatin1String("--port="))) {
            const std::optional<QString> port = valueOf(arguments, i, QStringLiteral("--port"));
            // Covers a -p at the very end as well as "--port=" with nothing or only blanks after
            // it. The port itself is kept as written, blanks included.
            if (!port || port->trimmed().isEmpty()) {
                *error = QStringLiteral("-p braucht einen Port (-p /dev/ttyACM0, -p COM3, -p all)");
                return std::nullopt;
            }
            if (!invocation.ports.contains(*port))
                invocation.ports << *port;
        } else if (argument.startsWith(QLatin1String("-p")) &&
                   !argument.startsWith(QLatin1String("--"))) {
            // -p/dev/ttyACM0
            const QString port = argument.mid(2);
            // Never empty, since a bare -p was taken by an earlier branch. Repeats are dropped
            // here too, so "-pCOM3 -p COM3" is one port.
            if (!invocation.ports.contains(port))
                invocation.ports << port;
        } else if (argument == QLatin1String("--baud") ||
                   argument.startsWith(QLatin1String("--baud="))) {
            const std::optional<QString> value = valueOf(arguments, i, QStringLiteral("--baud"));
            bool number = false;
            // toInt() clears `number` for text that is no number and for one too large for an int.
            // "--baud -5" does parse, and is turned away by the test for 0 and below.
            const qint32 baud = value ? value->toInt(&number) : 0;
            if (!number || baud <= 0) {
                *error = value ? QStringLiteral("--baud: keine gültige Baudrate: %1").arg(*value)
                               : QStringLiteral("--baud braucht eine Zahl (115200)");
                return std::nullopt;
            }
            invocation.baud = baud;
        } else if (argument == QLatin1String("-r") || argument == QLatin1String("-R") ||
                   argument == QLatin1String("--recursive")) {
            invocation.recursive = true;
            // All three spellings are stored as -r, the only one takes() knows; a refusal
            // therefore names -r even if -R was typed.
            flags << QStringLiteral("-r");
        } else if (argument == QLatin1String("--delete")) {
            invocation.deleteExtra = true;
            flags << argument;
        } else if (argument == QLatin1String("--source")) {
            invocation.source = true;
            flags << argument;
        } else if (argument == QLatin1String("--index") ||
                   argument.startsWith(QLatin1String("--index="))) {
            const std::optional<QString> index = valueOf(arguments, i, QStringLiteral("--index"));
            if (!index || index->isEmpty()) {
                *error = QStringLiteral("--index braucht eine Adresse");
                return std::nullopt;
            }
            invocation.index = *index;
            flags << QStringLiteral("--index");
        } else {
            *error = QStringLiteral("unbekannte Option: %1").arg(argument);
            return std::nullopt;
        }
    }
    // Help skips the checks below, so "cp --help" needs neither operands nor a port. Unknown
    // options and commands have already failed in the loop.
    if (invocation.help)
        return invocation;
    if (invocation.command.isEmpty()) {
        *error = QStringLiteral("kein Befehl angegeben");
        return std::nullopt;
    }
    // Checked only now because an option may come before its command, as in "-r cp". The first one
    // that doesn't fit is reported.
    for (const QString& flag : flags)
        if (!takes(invocation.command, flag)) {
            *error =
                QStringLiteral("%1: die Option %2 gilt hier nicht").arg(invocation.command, flag);
            return std::nullopt;
        }
    const QString operands = checkOperands(invocation);
    if (!operands.isEmpty()) {
        *error = operands;
        return std::nullopt;
    }
    // Only ports works without -p. This comes after the operands, so a command with both mistakes
    // reports its operands first.
    if (invocation.command != QLatin1String("ports") && invocation.ports.isEmpty()) {
        *error = QStringLiteral("%1: kein Port angegeben (-p PORT, mehrmals für mehrere Boards, "
                                "oder -p all)")
                     .arg(invocation.command);
        return std::nullopt;
    }
    if (invocation.command == QLatin1String("repl") && invocation.ports.size() != 1) {
        *error = QStringLiteral("repl: genau ein Port, nicht %1").arg(invocation.ports.size());
        return std::nullopt;
    }
    return invocation;
}
