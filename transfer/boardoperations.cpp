#include "transfer/boardoperations.h"

#include "board/boardexchange.h"
#include "board/filestatements.h"
#include "board/listing.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "line/linechannel.h"
#include "line/porterror.h"
#include "text/utf8decoder.h"
#include "transfer/boardfiles.h"
#include "transfer/jobreport.h"
#include "transfer/pastemode.h"

#include <QDeadlineTimer>

namespace {

// Three line reads of a second each was all a silent board could cost; it still is.
constexpr int listingBoundMs = 3000;
// A listing is a few lines; a board that sends more without a prompt is busy printing.
constexpr qint64 listingMaxBytes = 256 * 1024;

const char* const sendFailed = "Senden fehlgeschlagen!";

// Shows what the board sends until its reply to `lines` typed lines ends with a prompt, or
// until boundMs passed: a board busy printing keeps showing its output meanwhile.
void showReplyAsItComes(BoardExchange& board, JobReport& report, int lines, int boundMs) {
    QByteArray reply;
    QDeadlineTimer deadline(boundMs);
    while (promptAtEnd(reply, lines) == BoardPrompt::None && !deadline.hasExpired()) {
        board.line().wait(int(deadline.remainingTime()));
        const QByteArray more = board.line().take();
        reply += more;
        report.show(more);
    }
}

} // namespace

void listFolder(BoardFiles& files, JobReport& report, FolderListing& result) {
    BoardExchange& board = files.exchange();
    try {
        board.write(listingLines());
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
        return;
    }
    try {
        const BoardReply reply = board.awaitPrompt(listingBoundMs, 3, listingMaxBytes);
        const QList<QByteArray> lines = linesOf(reply.bytes);
        const int index = listingIndex(lines);
        if (index < 0) {
            if (reply.bytes.trimmed().isEmpty()) {
                report.log(QStringLiteral("Das Board antwortet nicht: keine Liste erhalten"));
                return;
            }
            // No echo of the listing: a running program took our lines as its input. That is its
            // output, not names; it shows in the terminal.
            report.show(reply.bytes);
            report.log(QStringLiteral("Keine Liste erhalten: das Board gab anderes aus"));
            return;
        }
        if (!reply.complete()) {
            // The list may be cut short: better the old one than a wrong one.
            report.log(
                QStringLiteral("Das Board antwortet nicht: die Liste kam nicht vollständig"));
            return;
        }
        const std::optional<QString> text = Utf8Decoder::strict(lines.value(index));
        if (text)
            result.names = namesOfListing(*text);
        // The prompt after the listing shows in the terminal, as if nothing had waited for it.
        QByteArray after;
        for (int i = index + 1; i < lines.size(); ++i)
            after += lines[i];
        report.show(after);
        // Only a board that answered with a proper list is asked about its entries.
        if (text && parsePyStringList(*text)) {
            try {
                const QStringList output = board.ask(folderDetailsStatement());
                result.details = readFolderDetails(output, *result.names, &result.detailsProblem);
            } catch (const BoardError& error) {
                result.detailsProblem = QString::fromUtf8(error.what());
            }
        }
    } catch (const PortError&) {
        // The lost line is reported by the connection; the list stays as it was.
        result.names.reset();
    }
}

void currentFolder(BoardFiles& files, JobReport& report, QString& folder) {
    try {
        folder = currentFolderIn(files.exchange().ask(currentFolderStatement()));
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    } catch (const BoardError&) {
        // Not UTF-8: no folder to tell.
    }
}

namespace {

// Types `statement`; its reply shows in the terminal only when it reports an error.
void typeStatement(BoardFiles& files, JobReport& report, const QString& statement) {
    try {
        const BoardReply reply = files.exchange().command(statement);
        const std::optional<QString> text = Utf8Decoder::strict(reply.bytes);
        if (!text || replyError(*text))
            report.show(reply.bytes);
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    }
}

} // namespace

void enterFolder(BoardFiles& board, JobReport& report, const QString& path) {
    typeStatement(board, report, changeFolderStatement(path));
}

void makeFolder(BoardFiles& board, JobReport& report, const QString& name) {
    typeStatement(board, report, newFolderStatement(name));
}

void renameEntry(BoardFiles& files, JobReport& report, const QString& from, const QString& to) {
    try {
        const QStringList output = files.exchange().ask(renameIfFreeStatement(from, to));
        if (renameRefused(output))
            report.log(QStringLiteral("Nicht umbenannt: „%1“ gibt es schon").arg(to));
        else if (const std::optional<QString> error = errorInOutput(output))
            report.log(QStringLiteral("Nicht umbenannt: ") + *error);
    } catch (const std::exception& error) {
        report.log(QStringLiteral("Nicht umbenannt: ") + QString::fromUtf8(error.what()));
    }
}

void removeFile(BoardFiles& files, JobReport& report, const QString& name) {
    BoardExchange& board = files.exchange();
    try {
        board.write(removeFileLines(name));
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
        return;
    }
    try {
        // Both lines answered before anything else is typed.
        showReplyAsItComes(board, report, 2, BoardExchange::commandBoundMs);
    } catch (const PortError&) {
        // The lost line is reported by the connection.
    }
}

void runFile(BoardFiles& files, JobReport& report, const QString& name) {
    BoardExchange& board = files.exchange();
    try {
        board.write(runFileLines(name));
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    }
}

void softReset(BoardFiles& files, JobReport& report) {
    BoardExchange& board = files.exchange();
    try {
        // Ctrl-D soft-resets only at an empty prompt, so whatever runs is interrupted first.
        report.show(board.exchange("\x03", BoardExchange::interruptBoundMs).bytes);
        board.write("\x04");
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    }
}

void runPasted(BoardFiles& files, JobReport& report, const QByteArray& bytes, bool echoShown) {
    BoardExchange& board = files.exchange();
    const auto shown = [&](const QByteArray& echo) {
        if (echoShown)
            report.show(echo);
    };
    try {
        QByteArray entered;
        const bool pasting = enterPasteMode(board, &entered);
        // Whatever came instead of the banner is the board's own output.
        if (echoShown || !pasting)
            report.show(entered);
        if (!pasting) {
            report.log(QStringLiteral("Das Board wartet nicht an seiner Eingabeaufforderung; "
                                      "erst Strg+C drücken"));
            return;
        }
        report.reportProgress(0, bytes.size());
        const bool whole = typePasted(
            board, bytes, [&](qint64 taken) { report.reportProgress(taken, bytes.size()); }, shown);
        if (!whole) {
            report.log(QStringLiteral("Abgebrochen"));
            return;
        }
        // What follows is the code's output; it shows once the line is given back.
        board.write("\x04");
    } catch (const PortError&) {
        report.log(QString::fromUtf8(sendFailed));
    } catch (const BoardError& error) {
        report.log(QStringLiteral("Einfügen abgebrochen: ") + QString::fromUtf8(error.what()));
    }
}
