/*
 * Turns a parsed command into a factory that makes one task per board. prepareCommand() picks a
 * branch by the command's name, checks the operands and, where the command reads local files, the
 * disk, and returns either an error or a filled makeTask. The factory runs after prepareCommand()
 * has returned, so its lambdas capture copies and never references to locals. Several branches
 * take operands by position without counting them, so their number has to be settled before the
 * call.
 */
#include "cli/commandtasks.h"

#include "board/pastemode.h"
#include "cli/boardpath.h"
#include "cli/copytask.h"
#include "cli/filetasks.h"
#include "cli/installtask.h"
#include "cli/repltask.h"
#include "cli/runtask.h"
#include "cli/synctask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Leaves makeTask empty, so a caller has to look at the error before it calls the factory.
PreparedCommand failed(const QString& error, bool usage = false) {
    PreparedCommand command;
    command.error = error;
    command.usage = usage;
    return command;
}

// Every local path is there, and a folder is only copied with -r.
QString checkLocalSources(const QStringList& paths, bool recursive, bool* usage) {
    // The first path that fails ends the check. Only a folder without -r sets `usage`; a missing
    // path leaves it as the caller set it, which leads to status 1 instead of 2.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            return QStringLiteral("%1: gibt es nicht").arg(path);
        if (info.isDir() && !recursive) {
            *usage = true;
            return QStringLiteral("cp: %1 ist ein Ordner (cp -r kopiert ihn mit Inhalt)").arg(path);
        }
    }
    return QString();
}

} // namespace

PreparedCommand prepareCommand(const Invocation& invocation) {
    const QString& name = invocation.command;
    const QStringList& operands = invocation.operands;
    PreparedCommand command;
    if (name == QLatin1String("ls")) {
        // value() gives an empty string when ls has no operand, and an empty path stands for the
        // board's current folder.
        const QString path = boardPathOf(operands.value(0));
        command.makeTask = [path] { return std::make_unique<ListTask>(path); };
    } else if (name == QLatin1String("mkdir")) {
        // ":", ":." and ":./" all come out empty here and are refused, as none of them names a new
        // folder.
        const QString path = boardPathOf(operands.first());
        if (path.isEmpty())
            return failed(QStringLiteral("mkdir: kein Name für den neuen Ordner"), true);
        command.makeTask = [path] { return std::make_unique<MakeFolderTask>(path); };
    } else if (name == QLatin1String("mv")) {
        // boardPathOf() takes an operand with or without its colon, so "a.py" and ":a.py" mean the
        // same board file here.
        const QString from = boardPathOf(operands[0]);
        const QString to = boardPathOf(operands[1]);
        if (from.isEmpty() || to.isEmpty())
            return failed(QStringLiteral("mv: der aktuelle Ordner selbst wird nicht umbenannt"),
                          true);
        command.makeTask = [from, to] { return std::make_unique<RenameTask>(from, to); };
    } else if (name == QLatin1String("rm")) {
        QStringList paths;
        // All operands are checked before a task exists, so one refused path stops the whole
        // command: "rm :a.py :/" deletes nothing, not even a.py.
        for (const QString& operand : operands) {
            const QString path = boardPathOf(operand);
            if (path.isEmpty() || path == QLatin1String("/"))
                return failed(QStringLiteral("rm: %1 ist ein ganzer Ordner, den rm nicht löscht; "
                                             "nenne, was darin gelöscht werden soll")
                                  .arg(operand),
                              true);
            paths << path;
        }
        const bool recursive = invocation.recursive;
        command.tellsCounts = true;
        command.makeTask = [paths, recursive] {
            return std::make_unique<RemoveTask>(paths, recursive);
        };
    } else if (name == QLatin1String("cp")) {
        // The last operand is the destination and all before it are sources: "cp a.py b.py :lib/"
        // copies two files.
        const QStringList sources = operands.mid(0, operands.size() - 1);
        // Kept as written, because boardPathOf() would strip the colon and the trailing '/' by
        // which namesFolder() recognises a folder.
        const QString destination = operands.last();
        const bool recursive = invocation.recursive;
        command.tellsCounts = true;
        if (isBoardPath(destination)) {
            bool usage = false;
            // This check settles -r for uploads: a folder gets past it only when -r was given, so
            // UploadTask isn't handed the flag.
            const QString why = checkLocalSources(sources, recursive, &usage);
            if (!why.isEmpty())
                return failed(why, usage);
            command.makeTask = [sources, destination] {
                return std::make_unique<UploadTask>(sources, destination);
            };
        } else {
            // Download sources lie on the board and can't be checked here, so the task gets the
            // recursive flag and has to deal with folders itself.
            command.makeTask = [sources, destination, recursive] {
                return std::make_unique<DownloadTask>(sources, destination, recursive);
            };
        }
    } else if (name == QLatin1String("sync")) {
        const QString folder = operands.first();
        // Both cases are plain errors with status 1, since the command itself was written
        // correctly.
        if (!QFileInfo(folder).isDir())
            return failed(QFileInfo::exists(folder)
                              ? QStringLiteral("%1: ist kein Ordner").arg(folder)
                              : QStringLiteral("%1: gibt es nicht").arg(folder));
        // Without a second operand this is empty, which means the board's current folder.
        const QString destination = boardPathOf(operands.value(1));
        const bool deleteExtra = invocation.deleteExtra;
        command.tellsCounts = true;
        command.makeTask = [folder, destination, deleteExtra] {
            // Made absolute when the task is created, against the folder that is current at that
            // time.
            return std::make_unique<SyncTask>(QDir(folder).absolutePath(), destination,
                                              deleteExtra);
        };
    } else if (name == QLatin1String("run")) {
        const QString path = operands.first();
        // Read once, before any board is opened, so every board runs the same bytes even if the
        // file changes meanwhile.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("%1: kann nicht gelesen werden (%2)")
                              .arg(path, QFileInfo::exists(path)
                                             ? file.errorString()
                                             : QStringLiteral("gibt es nicht")));
        QString why;
        const std::optional<QByteArray> script = pasteBytes(file.readAll(), &why);
        // The script can be read and still be refused by pasteBytes(); its reason is then put
        // behind the path.
        if (!script)
            return failed(QStringLiteral("%1 %2").arg(path, why));
        // Taken out of the optional so that the lambda holds the bytes themselves; QByteArray
        // shares its data, so a copy for each board is cheap.
        const QByteArray bytes = *script;
        command.makeTask = [bytes] { return std::make_unique<RunTask>(bytes); };
    } else if (name == QLatin1String("install")) {
        const QStringList packages = operands;
        const QString index = invocation.index;
        const bool source = invocation.source;
        command.tellsCounts = true;
        command.makeTask = [packages, index, source] {
            return std::make_unique<InstallTask>(packages, index, source);
        };
    } else if (name == QLatin1String("reset")) {
        command.makeTask = [] { return std::make_unique<ResetTask>(); };
    } else if (name == QLatin1String("repl")) {
        command.makeTask = [] { return std::make_unique<ReplTask>(); };
    } else {
        return failed(QStringLiteral("unbekannter Befehl: %1").arg(name), true);
    }
    return command;
}
