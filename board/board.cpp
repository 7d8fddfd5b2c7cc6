#include "board/board.h"

#include "board/boardfile.h"
#include "board/compression.h"
#include "board/filestatements.h"
#include "board/listing.h"
#include "board/pastemode.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "line/linechannel.h"
#include "text/utf8decoder.h"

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
// Three line reads of a second each was all a silent board could cost; it still is.
constexpr int listingBoundMs = 3000;
// A listing is a few lines; a board that sends more without a prompt is busy printing.
constexpr qint64 listingMaxBytes = 256 * 1024;
// The board waits at its prompt by now; a slow one still answers Ctrl-E.
constexpr int pasteBannerBoundMs = 3000;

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

Board::Board(LineChannel& line, const std::atomic<bool>& stop)
    : m_stop(stop), m_board(line, &stop), m_abilities(&m_ownAbilities) {}

void Board::log(const QString& line) const {
    if (m_log)
        m_log(line);
}

void Board::throwIfStopped() const {
    if (stopRequested())
        throw TransferStopped();
}

BoardReply Board::command(const QString& statement) {
    return m_board.command(statement);
}

QString Board::commandOrThrow(const QString& statement, int boundMs) {
    const QString text = BoardExchange::text(m_board.command(statement, boundMs));
    if (std::optional<QString> error = replyError(text))
        throw BoardError(BoardError::Kind::Refused, *error);
    return text;
}

void Board::typeShowingErrors(const QString& statement) {
    const BoardReply reply = m_board.command(statement);
    const std::optional<QString> text = Utf8Decoder::strict(reply.bytes);
    if (!text || replyError(*text))
        m_board.show(reply.bytes);
}

// --- The prompt ------------------------------------------------------------------------------

Interrupt Board::ensurePrompt(const QByteArray& lastReceived) {
    if (promptAtEnd(lastReceived) == BoardPrompt::Primary) {
        Interrupt ready;
        ready.ready = true;
        return ready;
    }
    return m_board.interrupt();
}

void Board::interrupt() {
    const Interrupt result = m_board.interrupt();
    if (!result.ready)
        throw BoardError(BoardError::Kind::NoAnswer);
}

// --- The current folder ----------------------------------------------------------------------

FolderListing Board::list() {
    FolderListing result;
    // The echo of both lines and the listing's own line come before the prompt.
    const BoardReply reply =
        m_board.typeLines(listingLines(), 3, listingBoundMs, listingMaxBytes, false);
    const QList<QByteArray> lines = linesOf(reply.bytes);
    const int index = listingIndex(lines);
    if (index < 0) {
        if (reply.bytes.trimmed().isEmpty()) {
            result.problem = QStringLiteral("Das Board antwortet nicht: keine Liste erhalten");
            return result;
        }
        // No echo of the listing: a running program took the lines as its input. That is its
        // output, not names; it shows in the terminal.
        m_board.show(reply.bytes);
        result.problem = QStringLiteral("Keine Liste erhalten: das Board gab anderes aus");
        return result;
    }
    if (!reply.complete()) {
        // The list may be cut short: better the old one than a wrong one.
        result.problem =
            QStringLiteral("Das Board antwortet nicht: die Liste kam nicht vollständig");
        return result;
    }
    const std::optional<QString> text = Utf8Decoder::strict(lines.value(index));
    if (text)
        result.names = namesOfListing(*text);
    // Only a board that answered with a proper list is asked about its entries.
    if (text && parsePyStringList(*text)) {
        try {
            const QStringList output = m_board.ask(folderDetailsStatement());
            result.details = readFolderDetails(output, *result.names, &result.detailsProblem);
        } catch (const BoardError& error) {
            result.detailsProblem = error.reason();
        }
    }
    return result;
}

QString Board::currentFolder() {
    try {
        return currentFolderIn(m_board.ask(currentFolderStatement()));
    } catch (const BoardError&) {
        return QString(); // not UTF-8, or no prompt: no folder to tell
    }
}

PathEntries Board::pathEntries(const QString& path) {
    try {
        const QString text = commandOrThrow(pathEntriesStatement(path), listingBoundMs);
        if (std::optional<PathEntries> entries = readPathEntries(replyOutput(text)))
            return *entries;
        throw BoardError(BoardError::Kind::Damaged);
    } catch (const BoardError& error) {
        throw error.at(path);
    }
}

void Board::changeFolder(const QString& path) {
    typeShowingErrors(changeFolderStatement(path));
}

void Board::newFolder(const QString& name) {
    typeShowingErrors(newFolderStatement(name));
}

bool Board::renameIfFree(const QString& from, const QString& to) {
    const QStringList output = m_board.ask(renameIfFreeStatement(from, to));
    if (renameRefused(output))
        return false;
    if (const std::optional<QString> error = errorInOutput(output))
        throw BoardError(BoardError::Kind::Refused, *error, from);
    return true;
}

void Board::removeFile(const QString& name) {
    m_board.typeLines(removeFileLines(name), 2, BoardExchange::commandBoundMs, -1, true);
}

void Board::runFile(const QString& name) {
    m_board.write(runFileLines(name));
}

void Board::softReset() {
    // Ctrl-D soft-resets only at an empty prompt, so whatever runs is interrupted first.
    m_board.interrupt();
    m_board.write("\x04");
}

bool Board::runPasted(const QByteArray& bytes, bool echoShown,
                      const std::function<void(qint64)>& taken) {
    const BoardReply entered = m_board.enterPasteMode(pasteBannerBoundMs);
    if (entered.prompt != BoardPrompt::Paste)
        throw BoardError(BoardError::Kind::NoPasteMode);
    if (echoShown)
        m_board.show(entered.bytes);
    const auto echo = [this, echoShown](const QByteArray& bytes) {
        if (echoShown)
            m_board.show(bytes);
    };
    if (!typePasted(m_board, bytes, taken, echo))
        return false;
    // What follows is the code's output; it shows once the line is given back.
    m_board.write("\x04");
    return true;
}

PackageTarget Board::packageTarget() {
    const QStringList output = m_board.ask(packageTargetStatement());
    if (std::optional<PackageTarget> target = readPackageTarget(output))
        return *target;
    throw BoardError(BoardError::Kind::Damaged, errorInOutput(output).value_or(QStringLiteral(
                                                    "unerwartete Antwort des Boards")));
}

// --- Files and folders -----------------------------------------------------------------------

void Board::prepare(bool tree) {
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

void Board::ensure(HelperGroup group) {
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

void Board::paste(const QStringList& lines) {
    if (m_board.enterPasteMode(pasteBannerBoundMs).prompt != BoardPrompt::Paste)
        throw BoardError(BoardError::Kind::NoPasteMode);
    QString why;
    const std::optional<QByteArray> bytes =
        pasteBytes(lines.join(QLatin1Char('\r')).toUtf8(), &why);
    if (!bytes || !typePasted(m_board, *bytes, {}, {}, "\x04"))
        throw TransferStopped();
    const QString ran = BoardExchange::text(m_board.awaitPrompt(BoardExchange::commandBoundMs));
    if (std::optional<QString> error = replyError(ran))
        throw BoardError(BoardError::Kind::Refused, *error);
}

QList<BoardFileState> Board::states(const QStringList& paths) {
    QList<BoardFileState> result;
    for (const QStringList& group : batches(paths)) {
        const QString text =
            BoardExchange::text(m_board.command(fileStatesStatement(group), hashBoundMs));
        const std::optional<QList<BoardFileState>> states =
            fileStates(replyOutput(text), int(group.size()));
        if (!states)
            throw BoardError(BoardError::Kind::NoStates, replyError(text).value_or(QString()));
        result += *states;
    }
    return result;
}

void Board::makeFolder(const QString& path) {
    ensure(HelperGroup::Folder);
    const QString text = BoardExchange::text(command(ensureFolderStatement(path)));
    if (std::optional<QString> error = replyError(text))
        throw BoardError(BoardError::Kind::FolderNotMade, *error, path);
}

QList<BoardEntry> Board::walk(const QStringList& paths) {
    QList<BoardEntry> entries;
    for (const QStringList& group : batches(paths)) {
        const BoardReply reply = m_board.commandLong(walkStatement(group), quietMs);
        throwIfStopped();
        if (!reply.complete())
            throw BoardError(BoardError::Kind::Unfinished);
        const QString text = BoardExchange::text(reply);
        if (std::optional<QString> error = replyError(text))
            throw BoardError(BoardError::Kind::Refused, *error);
        const std::optional<QList<BoardEntry>> more = walkEntries(replyOutput(text));
        if (!more)
            throw BoardError(BoardError::Kind::Damaged,
                             QStringLiteral("Die Liste des Boards ist beschädigt"));
        entries += *more;
    }
    return entries;
}

void Board::removeTree(const QString& path) {
    try {
        commandOrThrow(removeTreeStatement(path), hashBoundMs);
    } catch (const BoardError& error) {
        throw error.at(path);
    }
}

std::optional<QString> Board::refusal(const BoardReply& reply, const QString& text) {
    if (reply.prompt == BoardPrompt::Continuation)
        return QString();
    return replyError(text);
}

void Board::removeQuietly(const QString& path) {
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

void Board::writeChunks(const QByteArray& bytes, const QString& file, const Progress& sent) {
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
                    refused = BoardError(BoardError::Kind::NoAnswer).reason();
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
        throw BoardError(BoardError::Kind::Refused, *refused);
    }
}

bool Board::writePacked(const QByteArray& content, const QString& boardPath, const Progress& sent) {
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

void Board::upload(const QString& localPath, const QString& boardPath, const Progress& sent) {
    // The local file is read before the board opens its file, so an unreadable file costs
    // the board nothing.
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly))
        throw BoardError(BoardError::Kind::LocalUnreadable, local.errorString());
    const QByteArray content = local.readAll();
    if (local.error() != QFileDevice::NoError)
        throw BoardError(BoardError::Kind::LocalUnreadable, local.errorString());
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
                throw BoardError(BoardError::Kind::NoSize);
            if (state.size != content.size())
                throw BoardError(BoardError::Kind::SizeDiffers,
                                 QStringLiteral("Auf dem Board %1 statt %2 Bytes")
                                     .arg(state.size)
                                     .arg(content.size()));
            // Without hashlib the size decides.
            if (!state.sha256.isEmpty() && state.sha256 != sha256)
                throw BoardError(BoardError::Kind::ChecksumDiffers);
            throwIfStopped();
            const QString renamed =
                BoardExchange::text(command(renameStatement(temporary, boardPath)));
            if (std::optional<QString> error = replyError(renamed))
                throw BoardError(BoardError::Kind::RenameFailed, *error);
        },
        [&] { removeQuietly(temporary); });
}

QByteArray Board::readLines(const QString& file, qint64 size,
                            const std::function<void(qint64)>& received) {
    const BoardReply reply =
        m_board.commandLong(base64Statement(file, size, linePieceSize), quietMs,
                            [&](qint64 bytes) { received(std::min<qint64>(bytes * 3 / 4, size)); });
    if (!reply.complete() && stopRequested()) {
        m_board.interrupt(); // the board stops printing the file
        throw TransferStopped();
    }
    if (!reply.complete())
        throw BoardError(BoardError::Kind::Unfinished);
    const QString text = BoardExchange::text(reply);
    if (std::optional<QString> error = replyError(text))
        throw BoardError(BoardError::Kind::Refused, *error);
    const QByteArray content = decodeBase64Lines(replyOutput(text), linePieceSize);
    if (content.size() != size)
        throw BoardError(
            BoardError::Kind::SizeDiffers,
            QStringLiteral("%1 statt %2 Bytes empfangen").arg(content.size()).arg(size));
    return content;
}

std::optional<QByteArray> Board::readPacked(const QString& boardPath, qint64 size,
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
                throw BoardError(BoardError::Kind::Damaged,
                                 QStringLiteral("Die gepackten Daten des Boards sind beschädigt"));
            log(QStringLiteral("komprimiert: %1 → %2 Bytes").arg(size).arg(*packedSize));
        },
        [&] { removeQuietly(packedFile); });
    removeQuietly(packedFile);
    return content;
}

QByteArray Board::download(const QString& boardPath,
                           const std::function<void(qint64, qint64)>& received) {
    const QString sizeReply =
        commandOrThrow(sizeStatement(boardPath), BoardExchange::commandBoundMs);
    const std::optional<qint64> size = sizeInOutput(replyOutput(sizeReply));
    if (!size)
        throw BoardError(BoardError::Kind::NoSize);
    throwIfStopped();

    auto progress = [&](qint64 bytes) { received(bytes, *size); };
    std::optional<QByteArray> content;
    // Small files aren't worth a round of packing.
    if (m_abilities->packs != BoardAbilities::No && *size >= 1024)
        content = readPacked(boardPath, *size, progress);
    if (!content)
        content = readLines(boardPath, *size, progress);
    const QByteArray digest = QCryptographicHash::hash(*content, QCryptographicHash::Sha256);
    sha256Check(m_board, boardPath, *size, digest);
    return *content;
}
