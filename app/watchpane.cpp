/*
 * Connects the window's watch controls and log to a FolderWatch and a BoardFileEditor, which do
 * the work itself. One button starts and ends a watch: a start goes from the folder dialog through
 * a query for the board's current folder to FolderWatch::start(), continuing in callbacks. Whether
 * a click starts or stops depends on watching(), not on the button's text.
 */
#include "app/watchpane.h"

#include "app/dialogs.h"
#include "app/mainformui.h"
#include "line/line.h"
#include "transfer/boardoperations.h"
#include "transfer/transferengine.h"
#include "watch/boardfileeditor.h"
#include "watch/folderwatch.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <memory>

WatchPane::WatchPane(const MainFormUi& ui, Line& line, TransferEngine& engine,
                     Dialogs& dialogs, QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_engine(engine), m_dialogs(dialogs),
      m_watch(new FolderWatch(line, engine, this)),
      m_editor(new BoardFileEditor(line, engine, this)) {
    connect(m_watch, &FolderWatch::log, this, &WatchPane::log);
    connect(m_editor, &BoardFileEditor::log, this, &WatchPane::log);
    // Resets the button when the watch reports its own end, without a click.
    connect(m_watch, &FolderWatch::ended, this, [this] { showWatching(false); });
    if (ui.btn_watch)
        connect(ui.btn_watch, &QPushButton::clicked, this, &WatchPane::askWatchFolder);
    if (ui.chk_restart)
        connect(ui.chk_restart, &QCheckBox::toggled, m_watch, &FolderWatch::setRestartAfterChange);
}

void WatchPane::showWatching(bool on) {
    if (ui.btn_watch)
        ui.btn_watch->setText(on ? QStringLiteral("Beobachtung beenden")
                                 : QStringLiteral("Ordner beobachten…"));
}

void WatchPane::askWatchFolder() {
    if (m_watch->watching()) {
        m_watch->stop();
        showWatching(false);
        emit log(QStringLiteral("Beobachtung beendet"));
        return;
    }
    m_dialogs.choosePaths(QStringLiteral("Ordner beobachten"), QString(), Dialogs::Choice::Folder,
                          QString(), [this](const QStringList& paths) {
                              if (!paths.isEmpty())
                                  watchFolder(paths.first());
                          });
}

void WatchPane::watchFolder(const QString& localFolder) {
    if (!m_line.isOpen()) {
        emit log(QStringLiteral("Port nicht geöffnet!"));
        return;
    }
    // Captured by value, since the reference parameter may be gone when the board's answer
    // arrives.
    withBoardFolder([this, localFolder](const QString& boardFolder) {
        m_watch->start(localFolder, boardFolder);
        // Asks watching() instead of assuming success, so a start that didn't take leaves the
        // button offering to watch.
        showWatching(m_watch->watching());
    });
}

void WatchPane::edit(const QList<BoardEntryItem>& chosen) {
    if (!m_line.isOpen())
        return;
    QStringList names;
    // Folders are skipped: one folder and two files give two names, folders alone give none and
    // open nothing.
    for (const BoardEntryItem& item : chosen)
        if (!item.folder)
            names << item.name;
    if (names.isEmpty())
        return;
    m_editor->edit(names);
}

void WatchPane::withBoardFolder(std::function<void(const QString&)> then) {
    // The first lambda's result is passed to the second. An empty folder is logged and ends the
    // chain, so `then` needs no check of its own.
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::quick,
        [](Board& board, JobReport& report) { return currentFolder(board, report); },
        [this, then](const QString& folder) {
            if (folder.isEmpty())
                emit log(QStringLiteral("Das Board nennt seinen aktuellen Ordner nicht"));
            else
                then(folder);
        }));
}
