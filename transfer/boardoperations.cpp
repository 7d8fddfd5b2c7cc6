/*
 * Wraps single verbs of the board as jobs that turn failures into log lines for the window. Most
 * go through typing(), which handles PortError and lets other exceptions out to the engine;
 * renaming and pasting have their own handlers because they tell more outcomes apart. What a query
 * learned is its return value, so after a failed write the caller gets a default-made value.
 */
#include "transfer/boardoperations.h"

#include "line/porterror.h"
#include "transfer/jobreport.h"

namespace {

const char* const sendFailed = "Senden fehlgeschlagen!";

// Runs `verb`; a line that fails while it writes is told, one that fails later is reported by
// the connection.
template <typename Verb> void typing(JobReport& report, Verb verb) {
    try {
        verb();
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    }
}

} // namespace

FolderListing listFolder(Board& board, JobReport& report) {
    FolderListing listing;
    typing(report, [&] { listing = board.list(); });
    // The board can fail to list without throwing: `problem` then carries the text, and the
    // listing still goes back to the caller.
    if (!listing.problem.isEmpty())
        report.log(listing.problem);
    return listing;
}

QString currentFolder(Board& board, JobReport& report) {
    QString folder;
    typing(report, [&] { folder = board.currentFolder(); });
    return folder;
}

void enterFolder(Board& board, JobReport& report, const QString& path) {
    typing(report, [&] { board.changeFolder(path); });
}

void makeFolder(Board& board, JobReport& report, const QString& name) {
    typing(report, [&] { board.newFolder(name); });
}

void renameEntry(Board& board, JobReport& report, const QString& from, const QString& to) {
    // Besides success there are three outcomes: false for a taken name, BoardError with its own
    // reason, and other exceptions with their what(). The specific handler has to stand before the
    // general one.
    try {
        if (!board.renameIfFree(from, to))
            report.log(QStringLiteral("Nicht umbenannt: „%1“ gibt es schon").arg(to));
    } catch (const BoardError& error) {
        report.log(QStringLiteral("Nicht umbenannt: ") + error.reason());
    } catch (const std::exception& error) {
        report.log(QStringLiteral("Nicht umbenannt: ") + QString::fromUtf8(error.what()));
    }
}

void removeFile(Board& board, JobReport& report, const QString& name) {
    typing(report, [&] { board.removeFile(name); });
}

void runFile(Board& board, JobReport& report, const QString& name) {
    typing(report, [&] { board.runFile(name); });
}

void softReset(Board& board, JobReport& report) {
    typing(report, [&] { board.softReset(); });
}

void runPasted(Board& board, JobReport& report, const QByteArray& bytes, bool echoShown) {
    try {
        report.reportProgress(0, bytes.size());
        // False without an exception means the run was cut short.
        const bool whole = board.runPasted(bytes, echoShown, [&](qint64 taken) {
            report.reportProgress(taken, bytes.size());
        });
        if (!whole)
            report.log(QStringLiteral("Abgebrochen"));
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    } catch (const BoardError& error) {
        if (error.kind() == BoardError::Kind::NoPasteMode)
            report.log(QStringLiteral("Das Board wartet nicht an seiner Eingabeaufforderung; "
                                      "erst Strg+C drücken"));
        else
            report.log(QStringLiteral("Einfügen abgebrochen: ") + error.reason());
    }
}
