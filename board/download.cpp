/*
 * Takes the entries chosen in the board's file list and starts their download to a local place the
 * user picks. A single file goes through downloadfile() under a name of the user's choice; a
 * folder or several entries go through downloadentries(), which walks the board's tree before it
 * knows what to copy. Both end in startDownload(), and both test the port again because it may
 * have closed since the choice began.
 */
#include "app/mainform.h"
#include "terminal/serialport.h"
#include "transfer/boardfiles.h"
#include "transfer/jobs.h"
#include "transfer/localtree.h"
#include "transfer/transferengine.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

void MainForm::downloadprepare() {
    if (!serial->isOpen() || transferRunning())
        return;
    QStringList names;
    bool folder = false;
    for (const QListWidgetItem* item : ui.filelist->selectedItems()) {
        names << item->text();
        folder = folder || isFolder(item);
    }
    // Without a selection the current item stands in for it.
    if (names.isEmpty() && ui.filelist->currentItem()) {
        names << ui.filelist->currentItem()->text();
        folder = isFolder(ui.filelist->currentItem());
    }
    if (names.isEmpty())
        return;
    if (names.size() == 1 && !folder) {
        const QString boardName = names.first();
        chooseFile(QStringLiteral("Datei herunterladen"), QStringLiteral("Alle Dateien (*)"), true,
                   boardName, [this, boardName](const QString& path) {
                       // An empty path starts nothing. The zero timer lets the chooser's callback
                       // return before the download begins, and with `this` as context the call is
                       // dropped if the form is gone by then.
                       if (!path.isEmpty())
                           QTimer::singleShot(
                               0, this, [this, boardName, path] { downloadfile(boardName, path); });
                   });
        return;
    }
    choosePaths(QStringLiteral("Herunterladen in Ordner"), QString(), Choice::Folder, QString(),
                [this, names](const QStringList& paths) {
                    if (!paths.isEmpty())
                        QTimer::singleShot(0, this, [this, names, paths] {
                            downloadentries(names, paths.first());
                        });
                });
}

void MainForm::downloadfile(const QString& boardName, const QString& localPath) {
    if (!serial->isOpen())
        return;
    startDownload({}, {FileCopy{localPath, boardName}});
}

void MainForm::downloadentries(const QStringList& names, const QString& localFolder) {
    if (!serial->isOpen())
        return;
    // First the board's tree, then (perhaps after a question) the files.
    walkentries(names, [this, localFolder](const QList<BoardEntry>& entries) {
        const QDir root(localFolder);
        QStringList folders;
        QList<FileCopy> files;
        int existing = 0;
        for (const BoardEntry& entry : entries) {
            // The paths come from the board, and QDir::filePath() returns an absolute path
            // unchanged, which would lead out of the chosen folder. A refused entry is logged and
            // the others still go ahead.
            if (!staysInside(entry.path)) {
                addlog(QStringLiteral("übersprungen, unzulässiger Name: ") + entry.path);
                continue;
            }
            const QString local = root.filePath(entry.path);
            if (entry.folder) {
                folders << local;
            } else {
                files << FileCopy{local, entry.path, entry.size};
                // Only files count towards the question; a folder that exists already replaces
                // nothing.
                existing += QFileInfo::exists(local) ? 1 : 0;
            }
        }
        if (existing == 0) {
            startDownload(folders, files);
            return;
        }
        // The lists are captured by value, so they stay valid if the answer comes after this
        // callback has returned.
        confirm(QStringLiteral("Herunterladen"),
                QStringLiteral("%1 Dateien in %2 gibt es schon. Ersetzen?")
                    .arg(existing)
                    .arg(QDir::toNativeSeparators(localFolder)),
                [this, folders, files] { startDownload(folders, files); });
    });
}
