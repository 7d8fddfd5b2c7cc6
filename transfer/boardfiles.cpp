#include "transfer/boardfiles.h"

#include "board/boardfile.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

constexpr qint64 chunkSize = 150;
// The pause after the definition of w() ends at the board's prompt, at the latest after this.
constexpr int pauseMs = 1000;
// The four steps of w()'s paste share the second of that pause.
constexpr int pasteStepMs = 250;
constexpr int pasteModeBoundMs = 1000;
constexpr int pasteLineBoundMs = 2000;
// Hashing a large file on a slow board takes a while; a board that stays silent this long
// isn't answering.
constexpr int hashBoundMs = 10000;
// While a long reply comes, a pause this long without a byte means the board has stopped.
constexpr int quietMs = 2000;
// The board prints a downloaded file as base64 lines for this many bytes each.
constexpr int linePieceSize = 384;
// Questions about many names are split into lines of about this length.
constexpr int batchChars = 240;

// Splits the literals into comma-separated groups that keep each typed line short.
QList<QStringList> batches(const QStringList& literals) {
    QList<QStringList> groups;
    int chars = batchChars;
    for (const QString& literal : literals) {
        if (chars + literal.size() + 2 > batchChars) {
            groups.append(QStringList());
            chars = 0;
        }
        groups.last() << literal;
        chars += int(literal.size()) + 2;
    }
    return groups;
}

QStringList literals(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths)
        result << pyStringLiteral(path);
    return result;
}

} // namespace

BoardFiles::BoardFiles(SerialPort& port, const std::atomic<bool>& stop)
    : m_port(port), m_stop(stop), m_board(port, &stop) {}

void BoardFiles::throwIfStopped() const {
    if (stopRequested())
        throw TransferStopped();
}

BoardReply BoardFiles::command(const QString& statement) {
    return m_board.command(statement);
}

void BoardFiles::interrupt() {
    m_board.exchange("\x03", BoardExchange::interruptBoundMs);
}

void BoardFiles::prepareUpload() {
    BoardExchange::text(command(QStringLiteral("import ubinascii")));
    for (const char* step :
         {"\x05", "def w(d):\r", "    return f.write(ubinascii.a2b_base64(d))\r", "\x04"})
        m_board.exchange(step, pasteStepMs);
    const BoardReply last = m_board.exchange("\r", BoardExchange::commandBoundMs);
    BoardExchange::text(last);
    if (!last.complete())
        m_board.awaitPrompt(pauseMs);
    command(QStringLiteral("import os"));
    // Without hashlib, zi() reports sizes alone and the size decides.
    command(QStringLiteral("import hashlib"));
    paste(uploadHelperLines());
}

void BoardFiles::prepareDownload(bool helpers) {
    BoardExchange::text(command(QStringLiteral("import os, ubinascii")));
    if (helpers)
        paste(treeHelperLines());
}

void BoardFiles::paste(const QStringList& lines) {
    if (m_board.exchange("\x05", pasteModeBoundMs).prompt != BoardPrompt::Paste)
        throw BoardError(QStringLiteral("Das Board nimmt keinen Einfügemodus an"));
    for (const QString& line : lines)
        if (m_board.exchange((line + QLatin1Char('\r')).toUtf8(), pasteLineBoundMs).prompt !=
            BoardPrompt::Paste)
            throw BoardError(QStringLiteral("Das Board hat den Einfügemodus verlassen"));
    const QString ran =
        BoardExchange::text(m_board.exchange("\x04", BoardExchange::commandBoundMs));
    if (std::optional<QString> error = replyError(ran))
        throw BoardError(*error);
}

QList<BoardFileState> BoardFiles::states(const QStringList& paths) {
    QList<BoardFileState> result;
    for (const QStringList& group : batches(literals(paths))) {
        const QString text =
            BoardExchange::text(m_board.command(fileStatesStatement(group), hashBoundMs));
        const std::optional<QList<BoardFileState>> states =
            fileStates(replyOutput(text), int(group.size()));
        if (!states)
            throw BoardError(replyError(text).value_or(
                QStringLiteral("Das Board nennt keinen Zustand seiner Dateien")));
        result += *states;
    }
    return result;
}

void BoardFiles::makeFolder(const QString& path) {
    const QString text = BoardExchange::text(command(makeFolderStatement(pyStringLiteral(path))));
    if (std::optional<QString> error = replyError(text))
        throw BoardError(
            QStringLiteral("Ordner %1 kann nicht angelegt werden: %2").arg(path, *error));
}

QList<BoardEntry> BoardFiles::walk(const QStringList& paths) {
    QList<BoardEntry> entries;
    for (const QStringList& group : batches(literals(paths))) {
        m_port.writeAll((walkStatement(group) + QLatin1Char('\r')).toUtf8());
        const BoardReply reply = m_board.awaitLongReply(quietMs, {});
        throwIfStopped();
        if (!reply.complete())
            throw BoardError(QStringLiteral("Das Board hat die Liste nicht beendet"));
        const QString text = BoardExchange::text(reply);
        if (std::optional<QString> error = replyError(text))
            throw BoardError(*error);
        const std::optional<QList<BoardEntry>> more = walkEntries(replyOutput(text));
        if (!more)
            throw BoardError(QStringLiteral("Die Liste des Boards ist beschädigt"));
        entries += *more;
    }
    return entries;
}

void BoardFiles::removeTree(const QString& path) {
    const QString text = BoardExchange::text(
        m_board.command(removeTreeStatement(pyStringLiteral(path)), hashBoundMs));
    if (std::optional<QString> error = replyError(text))
        throw BoardError(*error);
}

std::optional<QString> BoardFiles::refusal(const BoardReply& reply, const QString& text) {
    if (reply.prompt == BoardPrompt::Continuation)
        return QString();
    return replyError(text);
}

void BoardFiles::removeQuietly(const QString& pathLiteral) {
    command(removeQuietlyStatement(pathLiteral));
}

void BoardFiles::upload(const QString& localPath, const QString& boardPath, const Progress& sent) {
    // The local file is opened before the board opens its file, so an unreadable file costs
    // the board nothing.
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly))
        throw BoardError(QStringLiteral("Datei kann nicht gelesen werden: ") + local.errorString());
    const qint64 size = local.size();
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    const QString temporary = pyStringLiteral(temporaryName(boardPath));

    // From here on, every way out leaves the temporary file removed and the board at its
    // prompt with `f` closed.
    std::optional<QString> refused;
    try {
        const BoardReply opened = command("f = open(" + temporary + ", 'wb')");
        refused = refusal(opened, BoardExchange::text(opened));
        qint64 done = 0;
        while (!refused) {
            throwIfStopped();
            const QByteArray chunk = local.read(chunkSize);
            if (chunk.isEmpty()) {
                if (local.error() != QFileDevice::NoError)
                    throw BoardError(QStringLiteral("Datei kann nicht gelesen werden: ") +
                                     local.errorString());
                break;
            }
            // No LF inside the quotes: current boards end the typed line at an LF.
            const BoardReply reply = command("w('" + QString::fromLatin1(chunk.toBase64()) + "')");
            const QString text = BoardExchange::text(reply);
            refused = text.contains(QStringLiteral("...")) ? QString() : refusal(reply, text);
            if (refused)
                break;
            sha256.addData(chunk);
            done += chunk.size();
            sent(done);
        }
        if (refused)
            interrupt(); // leaves whatever state the refused line left the board in
    } catch (const BoardError&) {
        BoardExchange::text(command(QStringLiteral("f.close()")));
        removeQuietly(temporary);
        throw;
    } catch (const TransferStopped&) {
        BoardExchange::text(command(QStringLiteral("f.close()")));
        removeQuietly(temporary);
        throw;
    }
    BoardExchange::text(command(QStringLiteral("f.close()")));
    if (refused) {
        removeQuietly(temporary);
        throw BoardError(*refused);
    }

    try {
        throwIfStopped();
        const QList<BoardFileState> written = states({temporaryName(boardPath)});
        const BoardFileState& state = written.first();
        if (state.kind != BoardFileState::File)
            throw BoardError(QStringLiteral("Das Board nennt keine Größe für %1").arg(boardPath));
        if (state.size != size)
            throw BoardError(
                QStringLiteral("Auf dem Board %1 statt %2 Bytes").arg(state.size).arg(size));
        // Without hashlib the size decides.
        if (!state.sha256.isEmpty() && state.sha256 != sha256.result())
            throw BoardError(QStringLiteral("Die Prüfsumme auf dem Board weicht ab"));
        throwIfStopped();
        const QString renamed =
            BoardExchange::text(command(renameStatement(temporary, pyStringLiteral(boardPath))));
        if (std::optional<QString> error = replyError(renamed))
            throw BoardError(error->isEmpty() ? QStringLiteral("Umbenennen fehlgeschlagen")
                                              : *error);
    } catch (const BoardError&) {
        removeQuietly(temporary);
        throw;
    } catch (const TransferStopped&) {
        removeQuietly(temporary);
        throw;
    }
}

QByteArray BoardFiles::download(const QString& boardPath,
                                const std::function<void(qint64, qint64)>& received) {
    const QString literal = pyStringLiteral(boardPath);
    const QString sizeReply = BoardExchange::text(command(sizeStatement(literal)));
    if (std::optional<QString> error = replyError(sizeReply))
        throw BoardError(*error);
    const std::optional<qint64> size = sizeInOutput(replyOutput(sizeReply));
    if (!size)
        throw BoardError(QStringLiteral("Das Board nennt keine Größe für %1").arg(boardPath));
    throwIfStopped();

    m_port.writeAll((base64Statement(literal, *size, linePieceSize) + '\r').toUtf8());
    const BoardReply reply = m_board.awaitLongReply(
        quietMs, [&](qint64 bytes) { received(std::min<qint64>(bytes * 3 / 4, *size), *size); });
    if (!reply.complete() && stopRequested()) {
        interrupt(); // the board stops printing the file
        throw TransferStopped();
    }
    if (!reply.complete())
        throw BoardError(QStringLiteral("Das Board hat die Übertragung nicht beendet"));
    const QString text = BoardExchange::text(reply);
    if (std::optional<QString> error = replyError(text))
        throw BoardError(*error);
    const QByteArray content = decodeBase64Lines(replyOutput(text), linePieceSize);
    if (content.size() != *size)
        throw BoardError(
            QStringLiteral("%1 statt %2 Bytes empfangen").arg(content.size()).arg(*size));
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    if (std::optional<QString> differs = sha256Differs(m_board, literal, *size, digest))
        throw BoardError(*differs);
    return content;
}
