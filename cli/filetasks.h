#pragma once

#include "cli/boardsession.h"

#include <QString>
#include <QStringList>

class QTimer;

// The commands that are one short exchange with the board, or a deletion.

// ls [:PATH]: one entry a line, folders first with a trailing '/', a file's size after a tab.
class ListTask : public BoardTask {
public:
    explicit ListTask(const QString& path) : m_path(path) {}
    void start(BoardSession& session) override;

private:
    QString m_path;
};

// mkdir :PATH, as "Neuer Ordner…": the folder's parent must be there, its name free.
class MakeFolderTask : public BoardTask {
public:
    explicit MakeFolderTask(const QString& path) : m_path(path) {}
    void start(BoardSession& session) override;

private:
    QString m_path;
};

// mv :OLD :NEW, as "Umbenennen…": a name that exists is never overwritten.
class RenameTask : public BoardTask {
public:
    RenameTask(const QString& from, const QString& to) : m_from(from), m_to(to) {}
    void start(BoardSession& session) override;

private:
    QString m_from;
    QString m_to;
};

// rm [-r] :PATH…: files, and with -r folders with everything in them.
class RemoveTask : public BoardTask {
public:
    RemoveTask(const QStringList& paths, bool recursive) : m_paths(paths), m_recursive(recursive) {}
    void start(BoardSession& session) override;

private:
    QStringList m_paths;
    bool m_recursive;
};

// reset, as "Neustart": whatever runs is interrupted, then a soft reset; done once the board
// answers it.
class ResetTask : public BoardTask {
public:
    void start(BoardSession& session) override;

private:
    bool m_answered = false;
    bool m_resetSent = false;
    QTimer* m_wait = nullptr;
};
