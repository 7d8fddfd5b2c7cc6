#pragma once

#include "cli/boardsession.h"

#include <QStringList>

class PackageInstaller;

// install PKG…: the window's installer ("Pakete…") on this board's line and engine; each
// package's outcome is a line.
class InstallTask : public BoardTask {
public:
    InstallTask(const QStringList& packages, const QString& index, bool source)
        : m_packages(packages), m_index(index), m_source(source) {}
    void start(BoardSession& session) override;
    void interrupt(BoardSession& session) override;

private:
    QStringList m_packages;
    QString m_index;
    bool m_source;
    PackageInstaller* m_installer = nullptr;
    int m_installed = 0; // packages (dependencies too) told as installed
    int m_notInstalled = 0;
};
