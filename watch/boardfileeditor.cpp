/*
 * Copies board files into a temporary folder, opens them on the desktop and uploads a copy again
 * whenever it changes. Fetching and uploading are operations queued in the engine; the fetch's
 * result comes back to the window's thread, where the copy is registered, watched and opened. From
 * then on the file watcher feeds a set of saved copies, and a single-shot timer empties that set
 * into one upload plan. The map from local copy to board path ties both directions together.
 */
#include "watch/boardfileeditor.h"

#include "board/board.h"
#include "line/line.h"
#include "transfer/jobs.h"
#include "transfer/localtree.h"
#include "transfer/transferengine.h"
#include "watch/folderwatch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

BoardFileEditor::BoardFileEditor(Line& line, TransferEngine& engine, QObject* parent)
    : QObject(parent), m_line(line), m_engine(engine), m_watcher(new QFileSystemWatcher(this)),
      m_quiet(new QTimer(this)) {
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(FolderWatch::quietMs);
    connect(m_quiet, &QTimer::timeout, this, &BoardFileEditor::sendBack);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &BoardFileEditor::saved);
    // An editor that saves through a new file and a rename replaces the watched one.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        // A directory signal names only the folder, so the copy in it is looked up by its parent
        // path.
        for (auto it = m_copies.begin(); it != m_copies.end(); ++it)
            if (QFileInfo(it.key()).path() == folder)
                saved(it.key());
    });
}

// Defined here because the header only forward-declares QTemporaryDir, which the unique_ptr needs
// complete to delete; deleting it removes the copies.
BoardFileEditor::~BoardFileEditor() = default;

void BoardFileEditor::edit(const QStringList& names) {
    if (!m_line.isOpen() || names.isEmpty())
        return;
    if (!m_dir) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            emit log(QStringLiteral("Bearbeiten nicht möglich: ") + m_dir->errorString());
            m_dir.reset();
            return;
        }
    }
    // A folder of its own for each copy: two board files may have one name.
    QList<FileCopy> copies;
    for (const QString& name : names) {
        // The counter only grows, so editing the same file twice gives two separate copies.
        const QString folder = m_dir->filePath(QString::number(++m_next));
        if (QDir().mkpath(folder))
            copies << FileCopy{QDir(folder).filePath(name), name};
    }
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::transfer,
        [copies](Board& board, JobReport& report) {
            // Saves go back by the file's whole path: the current folder may change meanwhile.
            QList<FileCopy> fetched;
            const QString folder = board.currentFolder();
            if (folder.isEmpty()) {
                report.log(QStringLiteral("Das Board nennt seinen aktuellen Ordner nicht"));
                return fetched;
            }
            for (FileCopy copy : copies) {
                copy.board = folder.endsWith(QLatin1Char('/')) ? folder + copy.board
                                                               : boardPath(folder, copy.board);
                // One file per call, so a count of 1 means exactly this copy arrived; one that
                // fails is left out and the rest still open.
                if (runDownload(board, report, {}, {copy}, true).done == 1)
                    fetched << copy;
            }
            return fetched;
        },
        [this](const QList<FileCopy>& fetched) {
            for (const FileCopy& copy : fetched) {
                // Must come before opened(), which reads the board path from the map; saved() also
                // ignores paths that aren't in it.
                m_copies.insert(copy.local, copy.board);
                opened(copy.local);
            }
        }));
}

void BoardFileEditor::opened(const QString& local) {
    m_watcher->addPath(local);
    m_watcher->addPath(QFileInfo(local).path());
    emit log(QStringLiteral("Bearbeiten: %1 (jede Sicherung geht zurück auf das Board)")
                 .arg(m_copies.value(local)));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(local)))
        emit log(QStringLiteral("Kein Programm zum Bearbeiten gefunden für ") +
                 QDir::toNativeSeparators(local));
}

void BoardFileEditor::saved(const QString& local) {
    if (!m_copies.contains(local))
        return;
    // A rename took the watched file away; the new one is watched again.
    if (QFileInfo::exists(local) && !m_watcher->files().contains(local))
        m_watcher->addPath(local);
    m_saved.insert(local);
    // Starting a running timer begins its interval again: with 300 ms, changes at 0 and 200 ms
    // lead to one sendBack() at 500 ms.
    m_quiet->start();
}

void BoardFileEditor::sendBack() {
    if (m_saved.isEmpty())
        return;
    // While the board is gone, the saves wait; the engine lets them wait for a running job.
    if (!m_line.isOpen() || m_line.isLost()) {
        // The timer is single-shot, so it is started again to look once more after the interval;
        // m_saved stays as it is.
        m_quiet->start();
        return;
    }
    UploadPlan plan;
    for (const QString& local : m_saved)
        if (QFileInfo::exists(local))
            plan.files << FileCopy{local, m_copies.value(local)};
    // Emptied before the upload is queued, so a save that comes during it counts as new and gets
    // its own upload.
    m_saved.clear();
    if (plan.files.isEmpty())
        return;
    m_engine.submit(
        TransferEngine::Operation::transfer([plan](Board& board, JobReport& report) {
            runUpload(board, report, plan, JobLog::Quiet);
        }));
}
