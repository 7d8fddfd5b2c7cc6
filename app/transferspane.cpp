/*
 * Turns clicks, dialogs and drops on the board's file list into jobs for the transfer engine:
 * uploads, downloads, deletions and script runs. The methods check that the port is open, gather
 * what the job needs and submit it; the work on the board happens in the submitted function, which
 * holds copies because it may run later. Downloading several entries or a folder, and deleting,
 * take two jobs: walk() reads the board's tree first, and its result decides whether a question
 * comes before the second job. After uploads and deletions boardChanged() asks for a new listing.
 */
#include "app/transferspane.h"

#include "app/dialogs.h"
#include "app/mainformui.h"
#include "line/line.h"
#include "board/board.h"
#include "transfer/boardoperations.h"
#include "transfer/jobs.h"
#include "transfer/localtree.h"
#include "board/pastemode.h"
#include "transfer/transferengine.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <climits>

TransfersPane::TransfersPane(const MainFormUi& ui, Line& line, TransferEngine& engine,
                             Dialogs& dialogs, std::optional<QString>& filetoupload,
                             QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_engine(engine), m_dialogs(dialogs),
      m_filetoupload(filetoupload) {
    connect(ui.btn_uploadfile, &QPushButton::clicked, this, &TransfersPane::uploadprepare);
    if (ui.btn_uploaddir)
        connect(ui.btn_uploaddir, &QPushButton::clicked, this, &TransfersPane::askUploadFolder);
    if (ui.btn_runlocal)
        connect(ui.btn_runlocal, &QPushButton::clicked, this, &TransfersPane::askLocalScript);
    if (ui.btn_cancel)
        connect(ui.btn_cancel, &QPushButton::clicked, this, &TransfersPane::cancelTransfer);
    connect(&engine, &TransferEngine::message, this, &TransfersPane::log);
    connect(&engine, &TransferEngine::progress, this, [this](qint64 done, qint64 total) {
        // The bar counts in KiB beyond what an int holds.
        const int shift = total > INT_MAX ? 10 : 0;
        // A total of 3 GiB (3221225472) is above INT_MAX, so the range ends at 3145728. The value
        // is capped at the total because QProgressBar ignores a value outside its range. A total
        // of 0 gives the range 0 to 0, which Qt shows as a busy bar.
        this->ui.progbar_upload->setRange(0, int(total >> shift));
        this->ui.progbar_upload->setValue(int(std::min(done, total) >> shift));
    });
    // Files and folders dropped from the desktop upload into the board's folder.
    ui.filelist->setAcceptDrops(true);
    ui.filelist->viewport()->setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, so the filter sits there and
    // not on the list itself.
    ui.filelist->viewport()->installEventFilter(this);
    m_listViewport = ui.filelist->viewport();
}

TransfersPane::~TransfersPane() = default;

void TransfersPane::cancelTransfer() {
    m_engine.stop();
}

void TransfersPane::uploadprepare() {
    m_dialogs.choosePaths(QStringLiteral("Datei hochladen"), scriptFilters, Dialogs::Choice::Files,
                          QString(), [this](const QStringList& paths) {
                              // value(0) yields an empty string for an empty list, so a cancelled
                              // dialog also replaces the earlier choice. With several files just
                              // the first is kept here, while uploadPaths() gets them all.
                              m_filetoupload = paths.value(0);
                              if (paths.size() == 1)
                                  uploadfile();
                              else if (paths.size() > 1)
                                  uploadPaths(paths);
                          });
}

void TransfersPane::askUploadFolder() {
    m_dialogs.choosePaths(QStringLiteral("Ordner hochladen"), QString(), Dialogs::Choice::Folder,
                          QString(), [this](const QStringList& paths) {
                              if (!paths.isEmpty())
                                  uploadPaths(paths);
                          });
}

void TransfersPane::uploadfile() {
    // The choice may be unset, or empty after a cancelled dialog; neither starts a job.
    if (!m_line.isOpen() || !m_filetoupload || m_filetoupload->isEmpty())
        return;
    // The destination is the local file's name in the board's current folder.
    startUpload(planUpload({*m_filetoupload}), true);
}

void TransfersPane::uploadPaths(const QStringList& localPaths, const QString& into) {
    if (!m_line.isOpen())
        return;
    // Planned before the job is queued, so a job that has to wait still works from the plan made
    // now.
    const UploadPlan plan = planUpload(localPaths, into);
    // One chosen path may be a folder, so the plan must also hold exactly one file and no folders
    // to be logged as a single file.
    startUpload(plan, localPaths.size() == 1 && plan.folders.isEmpty() && plan.files.size() == 1);
}

void TransfersPane::startUpload(const UploadPlan& plan, bool oneFile) {
    // A job running (a watched folder's round, say) goes first; this one waits its turn.
    m_engine.submit(TransferEngine::Operation::transfer(
        [plan, oneFile](Board& board, JobReport& report) {
            // The job logs its own summary.
            runUpload(board, report, plan, oneFile ? JobLog::OneFile : JobLog::Tree);
        },
        [this] {
            // A vanished device is reported already; nothing to list until it is
            // back.
            if (!m_line.isLost() && m_engine.boardAnswered())
                emit boardChanged();
        }));
}

void TransfersPane::askDownload(const QList<BoardEntryItem>& chosen) {
    if (!m_line.isOpen() || chosen.isEmpty())
        return;
    // A single file gets a save dialog that suggests its board name. Several entries, or one
    // folder, need a target folder instead.
    if (chosen.size() == 1 && !chosen.first().folder) {
        // Copied, because `chosen` belongs to the caller and may be gone by the time the dialog
        // answers.
        const QString boardName = chosen.first().name;
        m_dialogs.choosePaths(QStringLiteral("Datei herunterladen"),
                              QStringLiteral("Alle Dateien (*)"), Dialogs::Choice::SaveFile,
                              boardName, [this, boardName](const QStringList& paths) {
                                  if (!paths.isEmpty())
                                      downloadFile(boardName, paths.first());
                              });
        return;
    }
    QStringList names;
    for (const BoardEntryItem& item : chosen)
        names << item.name;
    m_dialogs.choosePaths(QStringLiteral("Herunterladen in Ordner"), QString(),
                          Dialogs::Choice::Folder, QString(),
                          [this, names](const QStringList& paths) {
                              if (!paths.isEmpty())
                                  downloadEntries(names, paths.first());
                          });
}

// Needs no walk, since the entry is known to be one file; its FileCopy is therefore built without
// the size that downloadEntries() passes along.
void TransfersPane::downloadFile(const QString& boardName, const QString& localPath) {
    if (m_line.isOpen())
        startDownload({}, {FileCopy{localPath, boardName}});
}

void TransfersPane::downloadEntries(const QStringList& names, const QString& localFolder) {
    if (!m_line.isOpen())
        return;
    // First the board's tree, then (perhaps after a question) the files.
    walk(names, [this, localFolder](const QList<BoardEntry>& entries) {
        const QDir root(localFolder);
        QStringList folders;
        QList<FileCopy> files;
        int existing = 0;
        for (const BoardEntry& entry : entries) {
            // An entry refused here is logged and left out before its path is joined to the local
            // folder; the others still download.
            if (!staysInside(entry.path)) {
                emit log(QStringLiteral("übersprungen, unzulässiger Name: ") + entry.path);
                continue;
            }
            // With the root /home/u, the entry lib/a.py becomes /home/u/lib/a.py. QDir::filePath()
            // returns an absolute path unchanged, which is why the check comes before it.
            const QString local = root.filePath(entry.path);
            if (entry.folder) {
                folders << local;
            } else {
                files << FileCopy{local, entry.path, entry.size};
                // Just files count towards the question; a folder that is already there is not
                // mentioned in it.
                existing += QFileInfo::exists(local) ? 1 : 0;
            }
        }
        if (existing == 0) {
            startDownload(folders, files);
            return;
        }
        // Nothing is submitted until the callback runs, so without a confirmation the local files
        // stay as they are.
        m_dialogs.confirm(QStringLiteral("Herunterladen"),
                          QStringLiteral("%1 Dateien in %2 gibt es schon. Ersetzen?")
                              .arg(existing)
                              .arg(QDir::toNativeSeparators(localFolder)),
                          [this, folders, files] { startDownload(folders, files); });
    });
}

void TransfersPane::startDownload(const QStringList& folders, const QList<FileCopy>& files) {
    const bool oneFile = folders.isEmpty() && files.size() == 1;
    m_engine.submit(TransferEngine::Operation::transfer(
        [folders, files, oneFile](Board& board, JobReport& report) {
            runDownload(board, report, folders, files, oneFile); // it logs its own summary
        }));
}

// Reads the trees under `names` in a job of its own and passes the entries to `then` once it is
// done. If the job yields no result, `then` is not called, so a failed walk leads to neither a
// download nor a deletion.
void TransfersPane::walk(const QStringList& names,
                         std::function<void(const QList<BoardEntry>&)> then) {
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::transfer,
        [names](Board& board, JobReport& report) { return runWalk(board, report, names); },
        [then](const std::optional<QList<BoardEntry>>& entries) {
            if (entries)
                then(*entries);
        }));
}

void TransfersPane::deleteEntries(const QStringList& names) {
    if (!m_line.isOpen())
        return;
    // What the entries hold is counted first, for the question.
    walk(names, [this, names](const QList<BoardEntry>& entries) {
        // Only what the chosen folders hold is asked about.
        int files = 0;
        int folders = 0;
        // The chosen entries themselves are left out of the count. For the names lib and main.py
        // and the entries lib, lib/sub, lib/a.py and main.py, that leaves one folder and one file.
        for (const BoardEntry& entry : entries)
            if (!names.contains(entry.path))
                (entry.folder ? folders : files) += 1;
        // Plain files and empty folders are deleted without a question from here.
        if (files + folders == 0) {
            removeTrees(names);
            return;
        }
        m_dialogs.confirm(
            QStringLiteral("Löschen"),
            QStringLiteral("%1 mit allem, was darin ist (%2), auf dem Board löschen?")
                .arg(names.size() == 1 ? names.first()
                                       : QStringLiteral("%1 Einträge").arg(names.size()))
                .arg(QStringLiteral("%1 Dateien und %2 Ordner").arg(files).arg(folders)),
            [this, names] { removeTrees(names); });
    });
}

// The deletion itself, without any question; deleteEntries() has to settle that first.
void TransfersPane::removeTrees(const QStringList& names) {
    m_engine.submit(TransferEngine::Operation::transfer(
        [names](Board& board, JobReport& report) {
            runDelete(board, report, names); // it logs its own summary
        },
        [this] {
            // A new listing makes sense only if the device is still there and the board answered.
            if (!m_line.isLost() && m_engine.boardAnswered())
                emit boardChanged();
        }));
}

void TransfersPane::askLocalScript() {
    m_dialogs.choosePaths(QStringLiteral("Skript ausführen"), scriptFilters,
                          Dialogs::Choice::OneFile, QString(), [this](const QStringList& paths) {
                              if (!paths.isEmpty())
                                  runLocalScript(paths.first());
                          });
}

void TransfersPane::runLocalScript(const QString& path) {
    if (!m_line.isOpen())
        return;
    const QString name = QFileInfo(path).fileName();
    // The script is read in full before the job is queued, so later changes to the file don't
    // affect this run, and a read error is logged without troubling the board.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit log(QStringLiteral("Skript nicht ausgeführt: %1 kann nicht gelesen werden (%2)")
                     .arg(name, file.errorString()));
        return;
    }
    QString why;
    // When the content can't be pasted, pasteBytes() returns nothing and gives the reason in
    // `why`; no job is submitted then.
    const std::optional<QByteArray> bytes = pasteBytes(file.readAll(), &why);
    if (!bytes) {
        emit log(QStringLiteral("Skript nicht ausgeführt: %1 %2").arg(name, why));
        return;
    }
    emit log(QStringLiteral("Skript ausführen: ") + name);
    // "Abbrechen" stays usable: a stop leaves paste mode with Ctrl-C, so nothing of the script
    // runs. The echo of the pasted lines is not shown, just what the script prints.
    const QByteArray script = *bytes;
    m_engine.submit(TransferEngine::Operation::run([script](Board& board, JobReport& report) {
        runPasted(board, report, script, false);
    }));
}

// Consumes just the drag and drop events that dropOnList() handles; painting, mouse and other
// events go on to the list.
bool TransfersPane::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: while the window goes, the list may be half destroyed.
    if (watched == m_listViewport && dropOnList(event))
        return true;
    return QObject::eventFilter(watched, event);
}

bool TransfersPane::dropOnList(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter and move events both derive from QDropEvent, so one cast serves for the two.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() && m_line.isOpen())
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Handled even when refused, so the list's own drag handling doesn't decide again.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList local;
        // In a mixed drop the local files still upload; each other URL is logged and skipped.
        for (const QUrl& url : drop->mimeData()->urls()) {
            if (url.isLocalFile())
                local << url.toLocalFile();
            else
                emit log(QStringLiteral("Nicht hochgeladen, keine lokale Datei: ") +
                         url.toDisplayString());
        }
        // Dropped onto a folder entry: into that folder.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QPoint at = drop->position().toPoint();
#else
        const QPoint at = drop->pos();
#endif
        // Over empty space indexAt() gives an invalid index, whose data is an empty variant:
        // toBool() is false and `into` stays empty, as it does over a plain file.
        const QModelIndex target = ui.filelist->indexAt(at);
        const QString into = target.data(BoardEntryModel::FolderRole).toBool()
                                 ? target.data(Qt::DisplayRole).toString()
                                 : QString();
        drop->acceptProposedAction();
        // Queued, so the drop event is answered before the planning and upload begin. With `this`
        // as context, the call is dropped if the pane is destroyed first.
        if (!local.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, local, into] { uploadPaths(local, into); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}
