#pragma once

#include "board/packagetarget.h"
#include "transfer/localtree.h"

#include <QList>
#include <QString>
#include <optional>

class Board;
class JobReport;

// The board's side of installing packages; each runs in the engine's thread.

// What the board said about where packages go.
struct PackageTargetAnswer {
    std::optional<PackageTarget> target;
    QString why; // when there is none: why not
};

// Asks the board for its .mpy version, its library folder and its current folder.
PackageTargetAnswer runPackageTarget(Board& board, JobReport& report);

// One package's files and the folders they go into, as an upload.
struct PackageUpload {
    QString name;
    QString version;
    UploadPlan plan;
};

// How one package's upload went.
struct PackageUploadResult {
    int written = 0;
    int unchanged = 0;
    bool complete = false; // every file is on the board as it should be
    bool stopped = false;  // "Abbrechen" came before or while this package went up
};

// Uploads each package in turn through the transfer's upload (temporary name, checked, then
// renamed; files the board holds already the same are skipped). A stop ends the package in
// flight after its current file and leaves the rest. One result for each package.
QList<PackageUploadResult> runPackageUploads(Board& board, JobReport& report,
                                             const QList<PackageUpload>& packages);
