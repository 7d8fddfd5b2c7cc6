#pragma once

#include <QString>
#include <stdexcept>

// A board operation that can't go on. The kind says what went wrong, `detail` what the board or
// the system said (an exception line such as "OSError: [Errno 30] EROFS"), `path` the board or
// local file it concerns; reason() is the sentence for the user, made here and nowhere else.
class BoardError : public std::runtime_error {
public:
    enum class Kind {
        Refused,         // the board raised an error (detail: its exception line)
        NoAnswer,        // no prompt within the bound
        NotUtf8,         // a reply that isn't text
        NoPasteMode,     // Ctrl-E didn't give paste mode
        NotTaking,       // the echo of pasted bytes stopped coming
        Unfinished,      // a long reply stopped before its prompt
        Damaged,         // a reply that doesn't read as what was asked (detail: what)
        NoSize,          // the board names no size for a file
        SizeDiffers,     // detail: "768 statt 1000 Bytes"
        ChecksumDiffers, // the board's SHA-256 isn't the file's
        NoChecksum,      // the board names no SHA-256 although it hashes
        NoStates,        // the board names no state of its files
        FolderNotMade,   // detail: the board's error
        RenameFailed,    // detail: the board's error, if any
        LocalUnreadable, // detail: the system's reason
        LocalUnwritable, // detail: the system's reason
    };

    explicit BoardError(Kind kind, const QString& detail = QString(), const QString& path = QString());

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString path() const { return m_path; }
    // The same error, about `path` (unless it names one already).
    BoardError at(const QString& path) const;
    // The sentence for the user, without the path.
    QString reason() const { return m_reason; }
    // The sentence with the path in front ("lib/x.py: …"), where there is one.
    QString withPath() const;

private:
    Kind m_kind;
    QString m_detail;
    QString m_path;
    QString m_reason;
};
