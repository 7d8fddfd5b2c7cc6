#pragma once

#include "app/boardentrymodel.h"

#include <QObject>

class BoardFileEditor;
class Dialogs;
class FolderWatch;
class Line;
class TransferEngine;
struct MainFormUi;

// Work on the computer, the board follows: a watched folder mirrored into the board's current
// folder (with a restart after each round of changes where wanted), and board files in the
// user's own editor.
class WatchPane : public QObject {
    Q_OBJECT
public:
    WatchPane(const MainFormUi& ui, Line& line, TransferEngine& engine, Dialogs& dialogs,
              QObject* parent = nullptr);

    // Chooses a folder and watches it, or ends the watch.
    void askWatchFolder();
    // Mirrors `localFolder` into the board's current folder from now on.
    void watchFolder(const QString& localFolder);
    // Opens the board files among `chosen` (of the current folder) in the system's editor.
    void edit(const QList<BoardEntryItem>& chosen);

    FolderWatch& watch() const { return *m_watch; }
    BoardFileEditor& editor() const { return *m_editor; }

signals:
    void log(const QString& line);

private:
    void showWatching(bool on);
    // Asks the board for its current folder, then hands it to `then` (not when it says none).
    void withBoardFolder(std::function<void(const QString&)> then);

    const MainFormUi& ui;
    Line& m_line;
    TransferEngine& m_engine;
    Dialogs& m_dialogs;
    FolderWatch* m_watch;
    BoardFileEditor* m_editor;
};
