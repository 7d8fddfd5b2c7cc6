#include "app/mainform.h"
#include "terminal/serialport.h"
#include "transfer/localtree.h"

#include <QTimer>

void MainForm::uploadprepare() {
    choosePaths(QStringLiteral("Datei hochladen"), scriptFilters, Choice::Files, QString(),
                [this](const QStringList& paths) {
                    filetoupload = paths.value(0);
                    // The upload runs once the dialog is gone, not inside its closing.
                    if (paths.size() == 1)
                        QTimer::singleShot(0, this, &MainForm::uploadfile);
                    else if (paths.size() > 1)
                        QTimer::singleShot(0, this, [this, paths] { uploadpaths(paths); });
                });
}

void MainForm::uploaddirprepare() {
    choosePaths(QStringLiteral("Ordner hochladen"), QString(), Choice::Folder, QString(),
                [this](const QStringList& paths) {
                    if (!paths.isEmpty())
                        QTimer::singleShot(0, this, [this, paths] { uploadpaths(paths); });
                });
}

void MainForm::uploadfile() {
    if (!serial->isOpen() || !filetoupload || filetoupload->isEmpty())
        return;
    // The destination is the local file's name in the board's current folder.
    startUpload(planUpload({*filetoupload}), true);
}

void MainForm::uploadpaths(const QStringList& localPaths, const QString& into) {
    if (!serial->isOpen())
        return;
    const UploadPlan plan = planUpload(localPaths, into);
    startUpload(plan, localPaths.size() == 1 && plan.folders.isEmpty() && plan.files.size() == 1);
}

void MainForm::endTransfer() {
    // What the board sent after the last reply that was read is dropped, not shown.
    try {
        serial->discardInput();
    } catch (const PortError&) {
        // The port is gone; nothing is waiting to be discarded.
    }
    setEnabled(true);
    resumePoll();
}
