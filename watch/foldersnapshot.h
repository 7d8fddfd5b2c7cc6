#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// A local folder's tree as the watch mirrors it onto the board, and what changed in it.

// One entry of the tree.
struct LocalState {
    bool folder = false;
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch
    bool operator==(const LocalState& o) const {
        return folder == o.folder && size == o.size && modified == o.modified;
    }
};

// Relative path ('/' between parts) → state, parents before their content.
using Snapshot = QMap<QString, LocalState>;

// What `root` holds, with the rules of a folder upload: names starting with "." and
// __pycache__ folders stay out, and a folder reached again through a link is left out.
Snapshot snapshotOf(const QString& root);

// What turns the board's copy of `before` into `now`.
struct Changes {
    QStringList folders; // to make, parents first
    QStringList files;   // new or changed (size or time)
    QStringList removed; // gone, or now of the other kind; the highest path only
    bool isEmpty() const { return folders.isEmpty() && files.isEmpty() && removed.isEmpty(); }
};
Changes changesBetween(const Snapshot& before, const Snapshot& now);
