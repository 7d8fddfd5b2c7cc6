#pragma once

#include "board/boardexchange.h"
#include "board/boardhelpers.h"
#include "board/folderdetails.h"
#include "board/folderentries.h"
#include "board/packagetarget.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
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

// What a listing of the board's current folder found.
struct FolderListing {
    // The names in the listing's order; nothing when the list should stay as it is (the board
    // was busy printing, the reply wasn't UTF-8, the line failed).
    std::optional<QStringList> names;
    // What each listed entry is; asked only when the listing was a proper list.
    std::optional<FolderDetails> details;
    QString detailsProblem; // why a proper list came without details
    QString problem;        // why no names came: a line for the user
};

// The board's verbs: everything Zandrel does on a board, each typed at its prompt one line at
// a time through the exchange. Blocking; meant for the engine's thread, on the line a board
// operation holds. Paths are relative to the board's current folder, parts joined by '/'.
//
// Every verb throws PortError when the line fails, BoardError when the board refuses or answers
// wrongly, and TransferStopped once `stop` is set (checked between lines). What the board
// sends that is its own output (a program's lines, its traceback after Ctrl-C, an error a
// visible verb got) goes to the exchange's `shown`.
class Board {
public:
    using Progress = std::function<void(qint64 bytes)>;

    Board(LineChannel& line, const std::atomic<bool>& stop);

    BoardExchange& exchange() { return m_board; }
    // Where the board's own output goes (the terminal).
    void setShown(std::function<void(const QByteArray&)> shown) {
        m_board.setShown(std::move(shown));
    }
    // Where notes on the way go ("komprimiert: …").
    void setLog(std::function<void(const QString&)> log) { m_log = std::move(log); }
    // Where what the board can do is kept between jobs of one connection.
    void useAbilities(BoardAbilities* abilities) { m_abilities = abilities; }

    bool stopRequested() const { return m_stop.load(); }
    void throwIfStopped() const;

    // --- The prompt ---------------------------------------------------------------------------
    // Gets the board to its primary prompt: nothing is sent where `lastReceived` (the end of
    // what the board sent since anything was last sent to it) ends with the prompt; otherwise
    // the exchange's interrupt().
    Interrupt ensurePrompt(const QByteArray& lastReceived);
    // Ctrl-C and the fresh prompt. Throws BoardError when the board doesn't answer.
    void interrupt();

    // --- The current folder -------------------------------------------------------------------
    // Types the listing ("import os", "os.listdir()"), reads it, and asks for the entries'
    // details.
    FolderListing list();
    // The board's current folder (os.getcwd()); empty when the board doesn't say.
    QString currentFolder();
    // What `path` is and holds (empty: the current folder), in one line, without going there.
    // Throws BoardError: Refused with the board's error (a path that isn't there), Damaged.
    PathEntries pathEntries(const QString& path);
    // Makes `path` the current folder (".." its parent). The board's reply shows when it
    // reports an error.
    void changeFolder(const QString& path);
    // Makes the folder `name`; the reply shows as changeFolder()'s does.
    void newFolder(const QString& name);
    // Renames the entry `from` to `to` unless `to` exists (false): the board checks and renames
    // in one line, so nothing comes between.
    bool renameIfFree(const QString& from, const QString& to);
    // Deletes one file; its lines, the echo and the board's answer show as they come.
    void removeFile(const QString& name);
    // Runs the board file `name` with execfile(); its output shows once the line is given
    // back, as it comes.
    void runFile(const QString& name);
    // Interrupts whatever runs, then soft-resets the board at its fresh prompt.
    void softReset();
    // Runs `bytes` (from pasteBytes()) in paste mode. With `echoShown` the echo shows as it
    // comes (code pasted by the user); without, only what the code prints. `taken` is told the
    // bytes the board took. False when a stop came first: none of it runs. Throws BoardError
    // when the board isn't at an empty prompt (NoPasteMode) or stops taking the bytes.
    bool runPasted(const QByteArray& bytes, bool echoShown,
                   const std::function<void(qint64 taken)>& taken);
    // The board's .mpy version, library folder and current folder, for installing packages.
    PackageTarget packageTarget();

    // --- Files and folders ---------------------------------------------------------------------
    // Gets the board (at its prompt) ready for file work: the helpers of the Base group, and
    // with `tree` those of the Tree group. What a board still holds from an earlier job of this
    // connection is only asked about, in one line; whether it has deflate is asked once a
    // connection.
    void prepare(bool tree = false);
    // Pastes the helpers of `group` unless the board holds them already.
    void ensure(HelperGroup group);
    // What the board holds under each path, asking for a few at a time.
    QList<BoardFileState> states(const QStringList& paths);
    // Makes the folder `path` and every missing folder on the way to it.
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

private:
    BoardReply command(const QString& statement);
    // Types `statement`; throws BoardError with the board's error, if it reports one.
    QString commandOrThrow(const QString& statement, int boundMs);
    // Types a statement whose reply shows only when it reports an error.
    void typeShowingErrors(const QString& statement);
    // Types `lines` in paste mode and runs them, as fast as the board's echo says it takes them.
    void paste(const QStringList& lines);
    // Why the board refused a line: a continuation prompt or an exception; nothing when taken.
    static std::optional<QString> refusal(const BoardReply& reply, const QString& text);
    void removeQuietly(const QString& path);
    void log(const QString& line) const;
    // Writes `bytes` into the board file `file` in w() chunk lines; on a refusal, a failure or
    // a stop the file is removed again.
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
