/*
 * Passes a job's log on to another report while dropping the lines the command line doesn't want,
 * and words how a job ended, as counts or as a reason.
 */
#include "cli/commandreport.h"

#include "board/board.h"
#include "line/porterror.h"
#include "transfer/jobs.h"

void CommandReport::log(const QString& line) {
    // Set before the filters, so a line that is dropped below counts as logged too.
    m_logged = true;
    // The window's steps of a job, and its closing line.
    for (const char* step : {"Alles unterbrechen...", "vorbereiten...", "übertragen...",
                             "herunterladen...", "Erfolg!"})
        if (line == QString::fromUtf8(step))
            return;
    if (line.startsWith(QLatin1String("Fertig: ")))
        return;
    // "Fehler beim übertragen! lib/x.py: why": the closing line says what failed and why.
    if (m_firstFailure.isEmpty() && line.startsWith(QLatin1String("Fehler beim "))) {
        // Skips the mark's two characters, which leaves "lib/x.py: why" from the line above;
        // without a mark the whole line is kept.
        const int mark = int(line.indexOf(QLatin1String("! ")));
        m_firstFailure = mark < 0 ? line : line.mid(mark + 2);
    }
    m_to.log(line);
}

QString countsText(const TransferCounts& counts, const QString& doneWord) {
    // With 3 done, 2 unchanged and 1 failed, "hochgeladen" gives "3 hochgeladen, 2 unverändert, 1
    // Fehler". Other words leave out the unchanged count.
    QString text = QStringLiteral("%1 %2").arg(counts.done).arg(doneWord);
    if (doneWord == QLatin1String("hochgeladen"))
        text += QStringLiteral(", %1 unverändert").arg(counts.unchanged);
    if (counts.failed > 0)
        text += QStringLiteral(", %1 Fehler").arg(counts.failed);
    if (counts.notDone > 0)
        text += QStringLiteral(", %1 nicht bearbeitet").arg(counts.notDone);
    return text;
}

// Only the three types caught here become text; any other exception passes through to the caller.
QString reasonOfFailure(const std::function<void()>& work) {
    try {
        work();
    } catch (const TransferStopped&) {
        return QStringLiteral("abgebrochen");
    } catch (const BoardError& error) {
        return error.withPath();
    } catch (const PortError& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}
