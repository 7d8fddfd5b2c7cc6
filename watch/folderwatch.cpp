#include "watch/folderwatch.h"

#include "line/line.h"
#include "transfer/boardoperations.h"
#include "transfer/jobs.h"
#include "transfer/localtree.h"
#include "transfer/transferengine.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>
#include <memory>

FolderWatch::FolderWatch(Line& line, TransferEngine& engine, QObject* parent)
    : QObject(parent), m_line(line), m_engine(engine), m_quiet(new QTimer(this)) {
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(quietMs);
    connect(m_quiet, &QTimer::timeout, this, &FolderWatch::round);
    // After a new connection, one full pass catches up with what changed meanwhile.
    connect(&line, &Line::opened, this, [this] {
        if (watching()) {
            m_fullPass = true;
            m_quiet->start();
        }
    });
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::start(const QString& localRoot, const QString& boardRoot) {
    stop();
    m_localRoot = QDir(localRoot).absolutePath();
    m_boardRoot = boardRoot;
    m_synced.clear();
    m_fullPass = true;
    m_watcher = new QFileSystemWatcher(this);
    // A file said to have changed goes again even where its size and time look the same (two
    // saves within one millisecond); the board skips it if its content is the same.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        m_touched.insert(QDir(m_localRoot).relativeFilePath(path));
        changed();
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::changed);
    emit log(QStringLiteral("Beobachtung: %1 → %2 auf dem Board")
                 .arg(QDir::toNativeSeparators(m_localRoot), m_boardRoot));
    round();
}

void FolderWatch::stop() {
    m_quiet->stop();
    delete m_watcher;
    m_watcher = nullptr;
    m_localRoot.clear();
    m_synced.clear();
    m_touched.clear();
    m_changedMeanwhile = false;
}

void FolderWatch::changed() {
    // A burst of saves ends with the last one: the round waits for a quiet moment.
    m_quiet->start();
}

QString FolderWatch::boardPathOf(const QString& relative) const {
    return m_boardRoot.endsWith(QLatin1Char('/')) ? m_boardRoot + relative
                                                  : m_boardRoot + QLatin1Char('/') + relative;
}

void FolderWatch::follow(const Snapshot& snapshot) {
    QStringList wanted{m_localRoot};
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        wanted << QDir(m_localRoot).filePath(it.key());
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    const QSet<QString> now(watched.begin(), watched.end());
    const QSet<QString> want(wanted.begin(), wanted.end());
    const QStringList gone = (now - want).values();
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    const QStringList added = (want - now).values();
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void FolderWatch::round() {
    if (!watching())
        return;
    if (!QFileInfo(m_localRoot).isDir()) {
        emit log(QStringLiteral("Beobachtung beendet: %1 gibt es nicht mehr")
                     .arg(QDir::toNativeSeparators(m_localRoot)));
        stop();
        emit ended();
        return;
    }
    // One round at a time: a change meanwhile makes another round once this one has ended.
    if (m_roundRunning) {
        m_changedMeanwhile = true;
        return;
    }
    const Snapshot now = snapshotOf(m_localRoot);
    follow(now);
    // Without a line the watch waits; the next connection makes a full pass.
    if (!m_line.isOpen() || m_line.isLost()) {
        m_fullPass = true;
        return;
    }
    Changes changes = changesBetween(m_fullPass ? Snapshot() : m_synced, now);
    for (const QString& touched : m_touched)
        if (now.contains(touched) && !now.value(touched).folder && !changes.files.contains(touched))
            changes.files << touched;
    m_touched.clear();
    if (m_fullPass) {
        // Everything is compared (the board skips what it holds already); what was mirrored
        // and is gone here goes there too.
        for (const QString& gone : changesBetween(m_synced, now).removed)
            changes.removed << gone;
    }
    m_fullPass = false;
    if (changes.isEmpty())
        return;

    UploadPlan plan;
    for (const QString& folder : changes.folders)
        plan.folders << boardPathOf(folder);
    for (const QString& file : changes.files)
        plan.files << FileCopy{QDir(m_localRoot).filePath(file), boardPathOf(file)};
    QStringList removals;
    for (const QString& gone : changes.removed)
        removals << boardPathOf(gone);

    m_roundRunning = true;
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::transfer,
        [plan, removals](Board& board, JobReport& report) {
            TransferCounts counts;
            // Gone first: a file may take the place of a folder, or the other way.
            if (!removals.isEmpty())
                counts = runDelete(board, report, removals, JobLog::Quiet);
            if (!counts.stopped && (!plan.files.isEmpty() || !plan.folders.isEmpty())) {
                const TransferCounts uploaded = runUpload(board, report, plan, JobLog::Quiet);
                counts.done += uploaded.done;
                counts.settled += uploaded.settled;
            }
            return counts;
        },
        [this, now, changes](const TransferCounts& counts) {
            roundEnded(now, changes, counts.settled, counts.done > 0);
        }));
}

void FolderWatch::roundEnded(const Snapshot& now, const Changes& changes,
                             const QStringList& settled, bool changedBoard) {
    m_roundRunning = false;
    if (!watching())
        return;
    // What went right is what the board now holds; what failed or was left keeps its old
    // state, so the next round tries it again.
    const QSet<QString> ok(settled.begin(), settled.end());
    for (const QString& gone : changes.removed)
        if (ok.contains(boardPathOf(gone)))
            for (auto it = m_synced.begin(); it != m_synced.end();)
                it = it.key() == gone || it.key().startsWith(gone + QLatin1Char('/'))
                         ? m_synced.erase(it)
                         : std::next(it);
    for (const QStringList* made : {&changes.folders, &changes.files})
        for (const QString& path : *made)
            if (ok.contains(boardPathOf(path)))
                m_synced.insert(path, now.value(path));
    if (changedBoard) {
        QStringList folders;
        for (const QString& path : settled) {
            const int slash = int(path.lastIndexOf(QLatin1Char('/')));
            const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
            if (!folders.contains(parent))
                folders << parent;
        }
        emit boardFoldersChanged(folders);
    }
    if (changedBoard && m_restart)
        m_engine.submit(TransferEngine::Operation::quick(
            [](Board& board, JobReport& report) { softReset(board, report); }));
    emit roundDone();
    if (m_changedMeanwhile) {
        m_changedMeanwhile = false;
        m_quiet->start();
    }
}
