#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// What the benchmarks move: the same bytes and files on every run, so that figures compare.

// `size` bytes that don't pack (a fixed seed).
QByteArray randomBytes(int size);

QByteArray readFile(const QString& path);

// A project folder of real Python modules from the system's Python library (3 to 9 KiB each,
// about 100 KiB in all): four at the top, eight in lib/, the rest in lib/drivers/.
struct BenchProject {
    QStringList files; // relative to the project folder
    qint64 bytes = 0;
    // Seconds on a 115200-baud line for its chunk lines alone ("w('" + base64 of 150 bytes
    // + "')" + CR), unpacked.
    double lineSeconds = 0;
};
// Writes the project into `folder`; no files where the system has no Python library.
BenchProject writeBenchProject(const QDir& folder);

// A board folder of 200 files `messung_000.csv` … `messung_199.csv` of 100 to 299 bytes.
void writeMeasurementFiles(const QDir& folder);
