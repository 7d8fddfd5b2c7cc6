/*
 * Splits received bytes into lines, finds the one after the command's echo and turns a listing
 * into names.
 */
#include "board/listing.h"
#include "board/pyliteral.h"

QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines;
    int start = 0;
    while (start < bytes.size()) {
        const int end = bytes.indexOf('\n', start);
        const int next = end < 0 ? int(bytes.size()) : end + 1;
        lines << bytes.mid(start, next - start);
        start = next;
    }
    return lines;
}

int listingIndex(const QList<QByteArray>& lines) {
    // Stops before the last line, since an echo there has no listing after it yet.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].trimmed().endsWith("os.listdir()"))
            return i + 1;
    return -1;
}

QStringList namesOfListing(const QString& listing) {
    if (std::optional<QStringList> names = parsePyStringList(listing))
        return *names;
    QString rest = listing;
    rest.remove(QStringLiteral("\r\n"));
    for (const QChar c : {QChar('['), QChar(']'), QChar('\''), QChar(' ')})
        rest.remove(c);
    // Text without a comma comes back as one piece, even when it is empty.
    return rest.split(QLatin1Char(','));
}
