#pragma once

#include "board/boardexchange.h"
#include "board/boardhelpers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <stdexcept>

class LineChannel;

// What a board can do beyond the plain prompt, learned once a connection.
struct BoardAbilities {
    enum State { Unknown, Yes, No };
    State unpacks = Unknown; // deflate.DeflateIO reads raw streams
    State packs = Unknown;   // deflate.DeflateIO writes them too (only some builds)
};

// The job was stopped by the user; nothing half-written is left on the board.
class TransferStopped : public std::runtime_error {
public:
    TransferStopped() : std::runtime_error("Abgebrochen") {}
};

// The board's file operations, one typed line at a time on top of BoardExchange: list, state
// and hash, make folders, rename, remove, upload and download. Blocking; meant for the
// transfer thread. Paths are relative to the board's current folder, parts joined by '/'.
//
// Every operation throws PortError when the line fails, BoardError with a reason for the user
// when the board refuses or answers wrongly, and TransferStopped once `stop` is set (checked
// between lines).
class BoardFiles {
public:
    using Progress = std::function<void(qint64 bytes)>;

    BoardFiles(LineChannel& line, const std::atomic<bool>& stop);

    BoardExchange& exchange() { return m_board; }

    // Gets the board (interrupted, at its prompt) ready for file work: the helpers of the Base
    // group, and with `tree` those of the Tree group. What a board still holds from an earlier
    // job of this connection is only asked about, in one line; whether it has deflate is asked
    // once a connection.
    void prepare(bool tree = false);
    // Pastes the helpers of `group` unless the board holds them already.
    void ensure(HelperGroup group);
    // Ctrl-C and the fresh prompt.
    void interrupt();

    // What the board holds under each path, asking for a few at a time.
    QList<BoardFileState> states(const QStringList& paths);
    void makeFolder(const QString& path);
    // Every entry under each of `paths` (the paths themselves included), folders before their
    // content.
    QList<BoardEntry> walk(const QStringList& paths);
    void removeTree(const QString& path);

    // Copies the local file into `boardPath`: written under temporaryName() (sent packed and
    // unpacked there where the board unpacks deflate and it pays), checked (size and, where
    // the board hashes, SHA-256), then renamed over `boardPath`. On every failure and on
    // a stop the temporary file is removed and `boardPath` stays as it was. `sent` is told the
    // bytes the board took so far.
    void upload(const QString& localPath, const QString& boardPath, const Progress& sent);
    // The board's file, checked: size and, where the board hashes, SHA-256. `received` is told
    // the bytes that came so far and the file's size.
    QByteArray download(const QString& boardPath,
                        const std::function<void(qint64 bytes, qint64 size)>& received);

    // Where what the board can do is kept between jobs of one connection.
    void useAbilities(BoardAbilities* abilities) { m_abilities = abilities; }
    // Where notes on the way go ("komprimiert: …").
    void setLog(std::function<void(const QString&)> log) { m_log = std::move(log); }

    bool stopRequested() const { return m_stop.load(); }
    void throwIfStopped() const;

private:
    BoardReply command(const QString& statement);
    // Types `lines` in paste mode, as fast as the board's echo says it takes them.
    void paste(const QStringList& lines);
    // Why the board refused a line: a continuation prompt or an exception; nothing when taken.
    static std::optional<QString> refusal(const BoardReply& reply, const QString& text);
    void removeQuietly(const QString& path);
    void log(const QString& line) const;
    // Writes `bytes` into the board file `file` in w() chunk lines; on a
    // refusal, a failure or a stop the file is removed again.
    void writeChunks(const QByteArray& bytes, const QString& file, const Progress& sent);
    // Sends `content` packed and unpacks it on the board into the temporary file of
    // `boardPath`; false (nothing left behind) when it doesn't pay or the board can't unpack.
    bool writePacked(const QByteArray& content, const QString& boardPath, const Progress& sent);
    // The board's file as base64 lines, checked line by line and in length.
    QByteArray readLines(const QString& file, qint64 size,
                         const std::function<void(qint64)>& received);
    // The board's file packed there and unpacked here; nothing when packing doesn't pay or
    // the board can't pack (then it isn't asked again).
    std::optional<QByteArray> readPacked(const QString& boardPath, qint64 size,
                                         const std::function<void(qint64)>& received);

    const std::atomic<bool>& m_stop;
    BoardExchange m_board;
    BoardAbilities m_ownAbilities;
    QStringList m_present; // the tags of the helper groups the board holds
    BoardAbilities* m_abilities;
    std::function<void(const QString&)> m_log;
};
