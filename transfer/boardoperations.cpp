#include "transfer/boardoperations.h"

#include "board/boardexchange.h"
#include "board/listing.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/linechannel.h"
#include "terminal/porterror.h"
#include "terminal/utf8decoder.h"
#include "transfer/boardfiles.h"
#include "transfer/pastemode.h"
#include "transfer/transferengine.h"

#include <QDeadlineTimer>

namespace {

// Three line reads of a second each was all a silent board could cost; it still is.
constexpr int listingBoundMs = 3000;
// A listing is a few lines; a board that sends more without a prompt is busy printing.
constexpr qint64 listingMaxBytes = 256 * 1024;

const char* const sendFailed = "Senden fehlgeschlagen!";

// Shows what the board sends until its reply to `lines` typed lines ends with a prompt, or
// until boundMs passed: a board busy printing keeps showing its output meanwhile.
void showReplyAsItComes(BoardExchange& board, TransferEngine& engine, int lines, int boundMs) {
    QByteArray reply;
    QDeadlineTimer deadline(boundMs);
    while (promptAtEnd(reply, lines) == BoardPrompt::None && !deadline.hasExpired()) {
        board.line().wait(int(deadline.remainingTime()));
        const QByteArray more = board.line().take();
        reply += more;
        engine.show(more);
    }
}

} // namespace

void listFolder(BoardFiles& files, TransferEngine& engine, FolderListing& result) {
    BoardExchange& board = files.exchange();
    try {
        board.write("import os\r\nos.listdir()\r\n");
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
        return;
    }
    try {
        const BoardReply reply = board.awaitPrompt(listingBoundMs, 3, listingMaxBytes);
        const QList<QByteArray> lines = linesOf(reply.bytes);
        const int index = listingIndex(lines);
        if (index < 0) {
            if (reply.bytes.trimmed().isEmpty()) {
                engine.log(QStringLiteral("Das Board antwortet nicht: keine Liste erhalten"));
                return;
            }
            // No echo of the listing: a running program took our lines as its input. That is its
            // output, not names; it shows in the terminal.
            engine.show(reply.bytes);
            engine.log(QStringLiteral("Keine Liste erhalten: das Board gab anderes aus"));
            return;
        }
        if (!reply.complete()) {
            // The list may be cut short: better the old one than a wrong one.
            engine.log(QStringLiteral("Das Board antwortet nicht: die Liste kam nicht vollständig"));
            return;
        }
        const std::optional<QString> text = Utf8Decoder::strict(lines.value(index));
        if (text)
            result.names = namesOfListing(*text);
        // The prompt after the listing shows in the terminal, as if nothing had waited for it.
        QByteArray after;
        for (int i = index + 1; i < lines.size(); ++i)
            after += lines[i];
        engine.show(after);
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

void currentFolder(BoardFiles& files, TransferEngine& engine, QString& folder) {
    try {
        const QStringList output =
            files.exchange().ask(QStringLiteral("import os; print(repr(os.getcwd()))"));
        for (const QString& line : output)
            if (const std::optional<QStringList> name = parsePyStringList("[" + line + "]");
                name && name->size() == 1 && name->first().startsWith(QLatin1Char('/')))
                folder = name->first();
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
    } catch (const BoardError&) {
        // Not UTF-8: no folder to tell.
    }
}

void typeStatement(BoardFiles& files, TransferEngine& engine, const QString& statement) {
    try {
        const BoardReply reply = files.exchange().command(statement);
        const std::optional<QString> text = Utf8Decoder::strict(reply.bytes);
        if (!text || replyError(*text))
            engine.show(reply.bytes);
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
    }
}

void renameEntry(BoardFiles& files, TransferEngine& engine, const QString& from,
                 const QString& to) {
    const QString target = pyStringLiteral(to);
    try {
        const QStringList output = files.exchange().ask(
            "import os; print('zandrel: exists') if " + target +
            " in os.listdir() else os.rename(" + pyStringLiteral(from) + ", " + target + ")");
        if (output.contains(QStringLiteral("zandrel: exists")))
            engine.log(QStringLiteral("Nicht umbenannt: „%1“ gibt es schon").arg(to));
        else if (const std::optional<QString> error = errorInOutput(output))
            engine.log(QStringLiteral("Nicht umbenannt: ") + *error);
    } catch (const std::exception& error) {
        engine.log(QStringLiteral("Nicht umbenannt: ") + QString::fromUtf8(error.what()));
    }
}

void removeFile(BoardFiles& files, TransferEngine& engine, const QString& name) {
    BoardExchange& board = files.exchange();
    try {
        board.write(("import os\r\nos.remove(" + pyStringLiteral(name) + ")\r\n").toUtf8());
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
        return;
    }
    try {
        // Both lines answered before anything else is typed.
        showReplyAsItComes(board, engine, 2, BoardExchange::commandBoundMs);
    } catch (const PortError&) {
        // The lost line is reported by the connection.
    }
}

void runFile(BoardFiles& files, TransferEngine& engine, const QString& name) {
    BoardExchange& board = files.exchange();
    try {
        board.write(("execfile(" + pyStringLiteral(name) + ", globals())\r\n").toUtf8());
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
    }
}

void softReset(BoardFiles& files, TransferEngine& engine) {
    BoardExchange& board = files.exchange();
    try {
        // Ctrl-D soft-resets only at an empty prompt, so whatever runs is interrupted first.
        engine.show(board.exchange("\x03", BoardExchange::interruptBoundMs).bytes);
        board.write("\x04");
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
    }
}

void runPasted(BoardFiles& files, TransferEngine& engine, const QByteArray& bytes, bool echoShown) {
    BoardExchange& board = files.exchange();
    const auto shown = [&](const QByteArray& echo) {
        if (echoShown)
            engine.show(echo);
    };
    try {
        QByteArray entered;
        const bool pasting = enterPasteMode(board, &entered);
        // Whatever came instead of the banner is the board's own output.
        if (echoShown || !pasting)
            engine.show(entered);
        if (!pasting) {
            engine.log(QStringLiteral("Das Board wartet nicht an seiner Eingabeaufforderung; "
                                      "erst Strg+C drücken"));
            return;
        }
        engine.reportProgress(0, bytes.size());
        const bool whole = typePasted(
            board, bytes, [&](qint64 taken) { engine.reportProgress(taken, bytes.size()); }, shown);
        if (!whole) {
            engine.log(QStringLiteral("Abgebrochen"));
            return;
        }
        // What follows is the code's output; it shows once the line is given back.
        board.write("\x04");
    } catch (const PortError&) {
        engine.log(QString::fromUtf8(sendFailed));
    } catch (const BoardError& error) {
        engine.log(QStringLiteral("Einfügen abgebrochen: ") + QString::fromUtf8(error.what()));
    }
}
