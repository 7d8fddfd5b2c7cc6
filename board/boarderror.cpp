/*
 * Turns an error kind and the detail that came with it into the German sentence shown to the user.
 * The sentence is built once, at construction, and leaves the path out; withPath() puts it in
 * front on request, so a caller that knows the file can add it later through at().
 */
#include "board/boarderror.h"

namespace {

QString sentence(BoardError::Kind kind, const QString& detail) {
    using Kind = BoardError::Kind;
    // With the board's own words after a colon, where it said something.
    const auto said = [&detail](const QString& what) {
        // FolderNotMade with "OSError: [Errno 30] EROFS" gives "Ordner kann nicht angelegt werden:
        // OSError: [Errno 30] EROFS".
        return detail.isEmpty() ? what : what + QStringLiteral(": ") + detail;
    };
    switch (kind) {
    case Kind::Refused:
        return detail; // a continuation prompt says nothing more
    case Kind::NoAnswer:
        return QStringLiteral("Das Board antwortet nicht rechtzeitig");
    case Kind::NotUtf8:
        return QStringLiteral("Antwort des Boards ist kein gültiges UTF-8");
    case Kind::NoPasteMode:
        return QStringLiteral("Das Board nimmt keinen Einfügemodus an");
    case Kind::NotTaking:
        return QStringLiteral("Das Board nimmt nichts mehr an");
    case Kind::Unfinished:
        return QStringLiteral("Das Board hat die Übertragung nicht beendet");
    case Kind::Damaged:
        return detail.isEmpty() ? QStringLiteral("Die Antwort des Boards ist beschädigt") : detail;
    case Kind::NoSize:
        return QStringLiteral("Das Board nennt keine Größe");
    case Kind::SizeDiffers:
        // There is no fallback text here: an empty detail gives an empty reason.
        return detail;
    case Kind::ChecksumDiffers:
        return QStringLiteral("Die Prüfsumme auf dem Board weicht ab");
    case Kind::NoChecksum:
        return QStringLiteral("Das Board nennt keine Prüfsumme");
    case Kind::NoStates:
        return said(QStringLiteral("Das Board nennt keinen Zustand seiner Dateien"));
    case Kind::FolderNotMade:
        return said(QStringLiteral("Ordner kann nicht angelegt werden"));
    case Kind::RenameFailed:
        return detail.isEmpty() ? QStringLiteral("Umbenennen fehlgeschlagen") : detail;
    case Kind::LocalUnreadable:
        return said(QStringLiteral("Datei kann nicht gelesen werden"));
    case Kind::LocalUnwritable:
        return said(QStringLiteral("kann nicht geschrieben werden"));
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return detail;
}

} // namespace

// what() carries the same sentence as reason(), in UTF-8 and without the path. Kinds whose
// sentence ignores the detail still keep it for detail().
BoardError::BoardError(Kind kind, const QString& detail, const QString& path)
    : std::runtime_error(sentence(kind, detail).toStdString()), m_kind(kind), m_detail(detail),
      m_path(path), m_reason(sentence(kind, detail)) {}

// The first path set wins, so an outer caller can't overwrite a more exact one.
BoardError BoardError::at(const QString& path) const {
    return m_path.isEmpty() ? BoardError(m_kind, m_detail, path) : *this;
}

QString BoardError::withPath() const {
    return m_path.isEmpty() ? m_reason : m_path + QStringLiteral(": ") + m_reason;
}
