/*
 * Makes the benchmarks' data: seeded noise, a project copied from the system's Python modules, and
 * a folder of small files. writeBenchProject() copies what pythonSources() picks and adds up sizes
 * and line time on the way.
 */
#include "benchdata.h"

#include "uitest.h"

#include <QFile>
#include <QFileInfo>
#include <random>

namespace {

constexpr double lineBytesPerSecond = 11520.0;

// Real Python source of 3 to 9 KiB a file, about 100 KiB in all, the same on every run.
QStringList pythonSources() {
    // The files come from one python3* folder: a folder that ends below 100 KiB is dropped and the
    // next tried, so the list is empty when none has enough.
    QStringList found;
    for (const QString& lib : QDir("/usr/lib").entryList({"python3*"}, QDir::Dirs, QDir::Name)) {
        const QFileInfoList files =
            QDir("/usr/lib/" + lib).entryInfoList({"*.py"}, QDir::Files, QDir::Name);
        qint64 total = 0;
        for (const QFileInfo& file : files) {
            if (file.size() < 3000 || file.size() > 9000)
                continue;
            found << file.filePath();
            total += file.size();
            if (total >= 100 * 1024)
                return found;
        }
        found.clear();
    }
    return found;
}

} // namespace

QByteArray randomBytes(int size) {
    // The C++ standard fixes mt19937's output for a given seed.
    std::mt19937 generator(42);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(generator() & 0xff);
    return bytes;
}

QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

BenchProject writeBenchProject(const QDir& folder) {
    BenchProject project;
    const QStringList sources = pythonSources();
    // QFile::copy() creates no folders, so they must be there first.
    folder.mkpath("lib/drivers");
    for (int i = 0; i < sources.size(); ++i) {
        const QString dir = i < 4 ? "" : i < 12 ? "lib/" : "lib/drivers/";
        const QString name = dir + QFileInfo(sources[i]).fileName();
        QFile::copy(sources[i], folder.filePath(name));
        project.files << name;
        const qint64 size = QFileInfo(sources[i]).size();
        project.bytes += size;
        // Base64 makes 4 characters of each 3 bytes begun, and each 150 bytes begun add 6 of
        // framing: 3000 bytes give 4000 + 20 * 6 = 4120, about 0.36 s.
        project.lineSeconds +=
            double((size + 2) / 3 * 4 + (size + 149) / 150 * 6) / lineBytesPerSecond;
    }
    return project;
}

void writeMeasurementFiles(const QDir& folder) {
    folder.mkpath(".");
    for (int i = 0; i < 200; ++i)
        writeFile(folder.filePath(QString("messung_%1.csv").arg(i, 3, 10, QChar('0'))),
                  QByteArray(100 + i, 'm'));
}
