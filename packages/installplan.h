#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One file of a package, fetched and checked, ready to go onto the board.
struct FetchedFile {
    QString target; // relative to the board's library folder
    QString local;  // the checked copy in the cache
};

// One package as the fetch left it: all its files, or why it can't be installed.
struct FetchedPackage {
    QString key; // PackageRequest::key()
    QString name;
    QString version;
    QList<FetchedFile> files;
    QStringList deps; // keys of the packages it needs
    QString problem;  // empty: every file is here
};

// What goes onto the board, in order.
struct InstallPlan {
    struct Package {
        QString name;
        QString version;
        QList<FetchedFile> files;
        QString problem; // empty: install it
    };
    QList<Package> packages; // each once, every package after the packages it needs
    QStringList notes;       // a line for each dependency loop that was ended
};

// Orders the fetched packages reached from `roots` (keys) so that each comes after what it
// needs. A dependency that leads back to a package on the way there ends the loop with
// a note; a package whose own files or whose dependencies can't all be installed is not
// installed either, so nothing goes up that would fail at its first import.
InstallPlan planInstall(const QStringList& roots, const QList<FetchedPackage>& fetched);
