#pragma once

#include "app/boardentrymodel.h"
#include "transfer/transferengine.h"

#include <QObject>
#include <QStringList>
#include <optional>

class Dialogs;
class QModelIndex;
class Line;
struct FolderListing;
struct MainFormUi;

// The board's files: the list of the current folder with sizes and free space, and what is
// done to single entries: list, enter a folder, go up, make a folder, rename, run, delete.
class FilesPane : public QObject {
    Q_OBJECT
public:
    FilesPane(const MainFormUi& ui, Line& line, TransferEngine& engine, Dialogs& dialogs,
              QObject* parent = nullptr);

    void listfiles();
    // Deletes the selected entry; several, or a folder, go as deleteWanted().
    void delfile();
    void runfile();
    void enterFolderAt(const QModelIndex& index);
    void goUp();
    void askNewFolder();
    void makeNewFolder(const QString& name);
    // Asks for a new name of the current entry, proposing the old one.
    void askNewName();
    // Renames the entry `from` of the current folder; an existing `to` is never overwritten.
    void renameTo(const QString& from, const QString& to);

    // Forgets what was listed: another board, or none, is behind the port now.
    void clearBoard();
    // Changes on the board in `boardFolders` (full paths): the list follows where it shows one
    // of them.
    void boardFoldersChanged(const QStringList& boardFolders);

    const BoardEntryModel& model() const { return *m_model; }
    // The selected entries, or the current one when none is selected.
    QList<BoardEntryItem> selection() const;

signals:
    void log(const QString& line);
    // Several entries, or a folder, to delete with what they hold.
    void deleteWanted(const QStringList& names);

private:
    // Runs `job` (which changes the current folder or what it holds), then lists the folder.
    void changeFolder(const TransferEngine::Job& job);
    void show(const FolderListing& listing);
    void showFreeSpace(const std::optional<QStringList>& statvfs);

    const MainFormUi& ui;
    Line& m_line;
    TransferEngine& m_engine;
    Dialogs& m_dialogs;
    BoardEntryModel* m_model;
    QString m_shownFolder; // the board folder the list shows, as the board named it
};
