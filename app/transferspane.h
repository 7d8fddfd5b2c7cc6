#pragma once

#include "app/boardentrymodel.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class Line;
class TransferEngine;
struct BoardEntry;
struct FileCopy;
struct MainFormUi;
struct UploadPlan;

// Transfers between the computer and the board: uploads of files and folders (also dropped
// onto the list), downloads, deleting whole trees, running a local script; their progress,
// "Abbrechen", and the controls that wait while one runs.
class TransfersPane : public QObject {
    Q_OBJECT
public:
    // `filetoupload` is the window's: the path the upload dialog chose last.
    TransfersPane(const MainFormUi& ui, Line& line, TransferEngine& engine, Dialogs& dialogs,
                  std::optional<QString>& filetoupload, QObject* parent = nullptr);
    ~TransfersPane() override;

    // Chooses local files; one goes as uploadfile(), several as uploadPaths().
    void uploadprepare();
    // Uploads `filetoupload` into the board's current folder.
    void uploadfile();
    // Chooses a local folder and uploads it with its tree.
    void askUploadFolder();
    // Uploads local files and folders into the board folder `into` (empty: the current one).
    void uploadPaths(const QStringList& localPaths, const QString& into = QString());
    // One file: a save dialog; several entries or a folder: a local folder.
    void askDownload(const QList<BoardEntryItem>& chosen);
    void downloadFile(const QString& boardName, const QString& localPath);
    // Downloads the board entries `names` into `localFolder`, asking before replacing files.
    void downloadEntries(const QStringList& names, const QString& localFolder);
    // Deletes `names` with their content; a folder that isn't empty after a question.
    void deleteEntries(const QStringList& names);
    void askLocalScript();
    void runLocalScript(const QString& path);
    // Stops the running transfer after the board's current line.
    void cancelTransfer();

signals:
    void log(const QString& line);
    // The board's files changed; the list should follow.
    void boardChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startUpload(const UploadPlan& plan, bool oneFile);
    void startDownload(const QStringList& folders, const QList<FileCopy>& files);
    // Reads every entry under the board's `names`, then hands them to `then` (not on failure).
    void walk(const QStringList& names, std::function<void(const QList<BoardEntry>&)> then);
    void removeTrees(const QStringList& names);
    bool dropOnList(QEvent* event);

    const MainFormUi& ui;
    Line& m_line;
    TransferEngine& m_engine;
    Dialogs& m_dialogs;
    std::optional<QString>& m_filetoupload;
    QObject* m_listViewport; // where files are dropped
};
