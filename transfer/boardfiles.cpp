#include "transfer/boardfiles.h"

#include "board/boardfile.h"
#include "board/filestatements.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "transfer/compression.h"
#include "transfer/pastemode.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

constexpr qint64 chunkSize = 150;
// Hashing a large file on a slow board takes a while; a board that stays silent this long
// isn't answering.
constexpr int hashBoundMs = 10000;
// While a long reply comes, a pause this long without a byte means the board has stopped.
constexpr int quietMs = 2000;
// The board prints a downloaded file as base64 lines for this many bytes each.
constexpr int linePieceSize = 384;
// Questions about many names are split into lines of about this length.
constexpr int batchChars = 240;

// Splits the paths into groups whose literals, comma-separated, keep each typed line short.
QList<QStringList> batches(const QStringList& paths) {
    QList<QStringList> groups;
    int chars = batchChars;
    for (const QString& path : paths) {
        const int length = int(pyStringLiteral(path).size());
        if (chars + length + 2 > batchChars) {
            groups.append(QStringList());
            chars = 0;
        }
        groups.last() << path;
        chars += length + 2;
    }
    return groups;
}

} // namespace

BoardFiles::BoardFiles(LineChannel& line, const std::atomic<bool>& stop)
    : m_stop(stop), m_board(line, &stop), m_abilities(&m_ownAbilities) {}

void BoardFiles::log(const QString& line) const {
    if (m_log)
        m_log(line);
}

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

void BoardFiles::prepare(bool tree) {
    // What an earlier job of this connection left is still there, unless a reset took it.
    const QStringList said = m_board.ask(helperTagsStatement());
    m_present = said.value(0).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Whether the board has deflate is asked once a connection.
    if (m_abilities->unpacks == BoardAbilities::Unknown) {
        const QString text = BoardExchange::text(command(deflateProbeStatement()));
        m_abilities->unpacks = replyError(text) ? BoardAbilities::No : BoardAbilities::Yes;
    }
    if (m_abilities->unpacks == BoardAbilities::No)
        m_abilities->packs = BoardAbilities::No;
    ensure(HelperGroup::Base);
    if (tree)
        ensure(HelperGroup::Tree);
}

void BoardFiles::ensure(HelperGroup group) {
    const bool deflate = m_abilities->unpacks == BoardAbilities::Yes;
    const QString tag = helperTag(group, deflate);
    if (m_present.contains(tag))
        return;
    QStringList lines = helperLines(group, deflate);
    // A group on a board that lost the first one starts the list afresh.
    lines << (group == HelperGroup::Base ? "zv='" + tag + ",'" : "zv+='" + tag + ",'");
    paste(lines);
    m_present << tag;
}

void BoardFiles::paste(const QStringList& lines) {
    QByteArray entered;
    if (!enterPasteMode(m_board, &entered))
        throw BoardError(QStringLiteral("Das Board nimmt keinen Einfügemodus an"));
    QString why;
    const std::optional<QByteArray> bytes =
        pasteBytes(lines.join(QLatin1Char('\r')).toUtf8(), &why);
    if (!bytes || !typePasted(m_board, *bytes, {}, {}, "\x04"))
        throw TransferStopped();
    const QString ran = BoardExchange::text(m_board.awaitPrompt(BoardExchange::commandBoundMs));
    if (std::optional<QString> error = replyError(ran))
        throw BoardError(*error);
}

QList<BoardFileState> BoardFiles::states(const QStringList& paths) {
    QList<BoardFileState> result;
    for (const QStringList& group : batches(paths)) {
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
    ensure(HelperGroup::Folder);
    const QString text = BoardExchange::text(command(ensureFolderStatement(path)));
    if (std::optional<QString> error = replyError(text))
        throw BoardError(
            QStringLiteral("Ordner %1 kann nicht angelegt werden: %2").arg(path, *error));
}

QList<BoardEntry> BoardFiles::walk(const QStringList& paths) {
    QList<BoardEntry> entries;
    for (const QStringList& group : batches(paths)) {
        m_board.write((walkStatement(group) + QLatin1Char('\r')).toUtf8());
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
    const QString text =
        BoardExchange::text(m_board.command(removeTreeStatement(path), hashBoundMs));
    if (std::optional<QString> error = replyError(text))
        throw BoardError(*error);
}

std::optional<QString> BoardFiles::refusal(const BoardReply& reply, const QString& text) {
    if (reply.prompt == BoardPrompt::Continuation)
        return QString();
    return replyError(text);
}

void BoardFiles::removeQuietly(const QString& path) {
    command(removeQuietlyStatement(path));
}

namespace {

// Runs `work`; when the board refuses it or the user stops it, runs `cleanUp` before the
// failure goes on. A failed port goes on at once: there is no board to clean up on.
template <typename Work, typename CleanUp> void cleaningUp(Work work, CleanUp cleanUp) {
    try {
        work();
    } catch (const BoardError&) {
        cleanUp();
        throw;
    } catch (const TransferStopped&) {
        cleanUp();
        throw;
    }
}

} // namespace

void BoardFiles::writeChunks(const QByteArray& bytes, const QString& file, const Progress& sent) {
    // Every way out leaves the board at its prompt with `f` closed, and the file removed
    // unless all of it went in.
    std::optional<QString> refused;
    cleaningUp(
        [&] {
            const BoardReply opened = command(openForWritingStatement(file));
            refused = refusal(opened, BoardExchange::text(opened));
            for (qint64 done = 0; !refused && done < bytes.size(); done += chunkSize) {
                throwIfStopped();
                const QByteArray chunk = bytes.mid(int(done), int(chunkSize));
                // No LF inside the quotes: current boards end the typed line at an LF.
                const BoardReply reply = command(chunkStatement(chunk));
                const QString text = BoardExchange::text(reply);
                // Without its prompt the board isn't where the next line could follow: that
                // line would be lost or typed into this one.
                if (!reply.complete())
                    refused = QStringLiteral("Das Board antwortet nicht rechtzeitig");
                else
                    refused =
                        text.contains(QStringLiteral("...")) ? QString() : refusal(reply, text);
                if (!refused)
                    sent(done + chunk.size());
            }
            if (refused)
                interrupt(); // leaves whatever state the refused line left the board in
        },
        [&] {
            BoardExchange::text(command(closeFileStatement()));
            removeQuietly(file);
        });
    BoardExchange::text(command(closeFileStatement()));
    if (refused) {
        removeQuietly(file);
        throw BoardError(*refused);
    }
}

bool BoardFiles::writePacked(const QByteArray& content, const QString& boardPath,
                             const Progress& sent) {
    const QByteArray packed = rawDeflate(content);
    // Random data, pictures and compiled files hardly shrink; they go as they are.
    if (packed.isEmpty() || packed.size() * 10 > content.size() * 9)
        return false;
    ensure(HelperGroup::Pack);
    log(QStringLiteral("komprimiert: %1 → %2 Bytes").arg(content.size()).arg(packed.size()));
    const QString packedFile = packedName(boardPath);
    const QString temporary = temporaryName(boardPath);
    writeChunks(packed, packedFile, [&](qint64 bytes) {
        sent(bytes * content.size() / packed.size()); // in bytes of the file
    });
    // zu() removes the packed file whatever happens; what it unpacked so far goes too.
    const QString text =
        BoardExchange::text(m_board.command(unpackStatement(packedFile, temporary), hashBoundMs));
    if (std::optional<QString> error = replyError(text)) {
        removeQuietly(temporary);
        log(QStringLiteral("Entpacken auf dem Board fehlgeschlagen (%1), unkomprimiert: %2")
                .arg(*error, boardPath));
        return false;
    }
    return true;
}

void BoardFiles::upload(const QString& localPath, const QString& boardPath, const Progress& sent) {
    // The local file is read before the board opens its file, so an unreadable file costs
    // the board nothing.
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly))
        throw BoardError(QStringLiteral("Datei kann nicht gelesen werden: ") + local.errorString());
    const QByteArray content = local.readAll();
    if (local.error() != QFileDevice::NoError)
        throw BoardError(QStringLiteral("Datei kann nicht gelesen werden: ") + local.errorString());
    const QByteArray sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    const QString temporary = temporaryName(boardPath);

    const bool packed = m_abilities->unpacks == BoardAbilities::Yes && !content.isEmpty() &&
                        writePacked(content, boardPath, sent);
    if (!packed)
        writeChunks(content, temporary, sent);

    cleaningUp(
        [&] {
            throwIfStopped();
            const QList<BoardFileState> written = states({temporaryName(boardPath)});
            const BoardFileState& state = written.first();
            if (state.kind != BoardFileState::File)
                throw BoardError(
                    QStringLiteral("Das Board nennt keine Größe für %1").arg(boardPath));
            if (state.size != content.size())
                throw BoardError(QStringLiteral("Auf dem Board %1 statt %2 Bytes")
                                     .arg(state.size)
                                     .arg(content.size()));
            // Without hashlib the size decides.
            if (!state.sha256.isEmpty() && state.sha256 != sha256)
                throw BoardError(QStringLiteral("Die Prüfsumme auf dem Board weicht ab"));
            throwIfStopped();
            const QString renamed =
                BoardExchange::text(command(renameStatement(temporary, boardPath)));
            if (std::optional<QString> error = replyError(renamed))
                throw BoardError(error->isEmpty() ? QStringLiteral("Umbenennen fehlgeschlagen")
                                                  : *error);
        },
        [&] { removeQuietly(temporary); });
}

QByteArray BoardFiles::readLines(const QString& file, qint64 size,
                                 const std::function<void(qint64)>& received) {
    m_board.write((base64Statement(file, size, linePieceSize) + '\r').toUtf8());
    const BoardReply reply = m_board.awaitLongReply(
        quietMs, [&](qint64 bytes) { received(std::min<qint64>(bytes * 3 / 4, size)); });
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
    if (content.size() != size)
        throw BoardError(
            QStringLiteral("%1 statt %2 Bytes empfangen").arg(content.size()).arg(size));
    return content;
}

std::optional<QByteArray> BoardFiles::readPacked(const QString& boardPath, qint64 size,
                                                 const std::function<void(qint64)>& received) {
    ensure(HelperGroup::Pack);
    const QString packedFile = packedName(boardPath);
    std::optional<QByteArray> content;
    cleaningUp(
        [&] {
            const QString text = BoardExchange::text(
                m_board.command(packStatement(boardPath, packedFile), hashBoundMs));
            const std::optional<qint64> packedSize = sizeInOutput(replyOutput(text));
            if (replyError(text) || !packedSize) {
                // A build whose DeflateIO only reads.
                m_abilities->packs = BoardAbilities::No;
                return;
            }
            m_abilities->packs = BoardAbilities::Yes;
            if (*packedSize * 10 > size * 9)
                return; // doesn't pay: the file goes as it is
            const QByteArray packed = readLines(packedFile, *packedSize, [&](qint64 bytes) {
                received(bytes * size / std::max<qint64>(*packedSize, 1));
            });
            content = rawInflate(packed, size);
            if (!content || content->size() != size)
                throw BoardError(QStringLiteral("Die gepackten Daten des Boards sind beschädigt"));
            log(QStringLiteral("komprimiert: %1 → %2 Bytes").arg(size).arg(*packedSize));
        },
        [&] { removeQuietly(packedFile); });
    removeQuietly(packedFile);
    return content;
}

QByteArray BoardFiles::download(const QString& boardPath,
                                const std::function<void(qint64, qint64)>& received) {
    const QString sizeReply = BoardExchange::text(command(sizeStatement(boardPath)));
    if (std::optional<QString> error = replyError(sizeReply))
        throw BoardError(*error);
    const std::optional<qint64> size = sizeInOutput(replyOutput(sizeReply));
    if (!size)
        throw BoardError(QStringLiteral("Das Board nennt keine Größe für %1").arg(boardPath));
    throwIfStopped();

    auto progress = [&](qint64 bytes) { received(bytes, *size); };
    std::optional<QByteArray> content;
    // Small files aren't worth a round of packing.
    if (m_abilities->packs != BoardAbilities::No && *size >= 1024)
        content = readPacked(boardPath, *size, progress);
    if (!content)
        content = readLines(boardPath, *size, progress);
    const QByteArray digest = QCryptographicHash::hash(*content, QCryptographicHash::Sha256);
    if (std::optional<QString> differs = sha256Differs(m_board, boardPath, *size, digest))
        throw BoardError(*differs);
    return *content;
}
