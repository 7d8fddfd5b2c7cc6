#include "app/mainform.h"
#include "board/boardexchange.h"
#include "board/pyliteral.h"
#include "board/replytext.h"
#include "terminal/serialport.h"

#include <QListWidget>
#include <QTimer>

namespace {

// Three line reads of a second each was all a silent board could cost; it still is.
constexpr int listingBoundMs = 3000;

// The names of a listing line the board printed. A proper list gives the exact names; anything
// else (silence, an error message) is cut into pieces at the commas as it is.
QStringList namesOfListing(const QString& listing) {
    if (std::optional<QStringList> names = parsePyStringList(listing))
        return *names;
    QString rest = listing;
    rest.remove(QStringLiteral("\r\n"));
    for (const QChar c : {QChar('['), QChar(']'), QChar('\''), QChar(' ')})
        rest.remove(c);
    return rest.split(QLatin1Char(','));
}

// The lines of `bytes`, each with its LF; the last one may be incomplete.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines;
    int start = 0;
    while (start < bytes.size()) {
        const int end = bytes.indexOf('\n', start);
        const int next = end < 0 ? bytes.size() : end + 1;
        lines << bytes.mid(start, next - start);
        start = next;
    }
    return lines;
}

// Which of `lines` holds the listing: the one after the echo of "os.listdir()", or else the
// third, as a board that echoes both lines prints it.
int listingIndex(const QList<QByteArray>& lines) {
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].trimmed().endsWith("os.listdir()"))
            return i + 1;
    return 2;
}

} // namespace

void MainForm::listfiles() {
    if (!serial->isOpen())
        return;
    sertimer->stop();
    try {
        serial->writeAll("import os\r\nos.listdir()\r\n");
    } catch (const PortError&) {
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
        resumePoll();
        return;
    }
    try {
        // What the user does meanwhile waits until the listing is in.
        BoardExchange board(*serial, QEventLoop::ExcludeUserInputEvents);
        const QList<QByteArray> lines = linesOf(board.awaitPrompt(listingBoundMs, 3).bytes);
        const int index = listingIndex(lines);
        const QByteArray listing = lines.value(index);
        const std::optional<QString> text = strictUtf8(listing);
        if (text) {
            const QStringList names = namesOfListing(*text);
            ui.filelist->clear();
            ui.filelist->addItems(names);
        }
        // The prompt after the listing shows in the terminal, as the poll would have shown it.
        QByteArray after;
        for (int i = index + 1; i < lines.size(); ++i)
            after += lines[i];
        showReceived(after);
        // Only a board that answered with a proper list is asked about its folders.
        if (text && parsePyStringList(*text))
            showfolders(board);
    } catch (const std::exception&) {
        // A failed read leaves the list as it was.
    }
    resumePoll();
}

void MainForm::delfile() {
    if (!serial->isOpen())
        return;
    // A folder is removed with rmdir(), which refuses one that isn't empty.
    if (QListWidgetItem* item = ui.filelist->currentItem())
        writeTyped(("import os\r\nos." + QString(isFolder(item) ? "rmdir(" : "remove(") +
                    pyStringLiteral(item->text()) + ")\r\n")
                       .toUtf8());
}

void MainForm::runfile() {
    if (!serial->isOpen())
        return;
    if (QListWidgetItem* item = ui.filelist->currentItem())
        writeTyped(("execfile(" + pyStringLiteral(item->text()) + ", globals())\r\n").toUtf8());
}
