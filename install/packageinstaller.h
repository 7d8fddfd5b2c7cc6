#pragma once

#include "board/packagetarget.h"
#include "packages/installplan.h"
#include "packages/packagecache.h"
#include "packages/packagerequest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class Line;
class PackageFetcher;
class PackageNetwork;
class TransferEngine;
struct PackageUploadResult;

// Where packages come from.
struct InstallSource {
    QString index = QString::fromLatin1(defaultPackageIndex);
    QString githubBase = QString::fromLatin1(defaultGithubBase);
    bool sourceInsteadOfMpy = false; // the Python source even where the board loads .mpy
};

// Installs packages of MicroPython's package index (and from URLs) onto the board, for the
// window "Pakete…" and the command line alike. Each installation first asks the board (through
// the engine) for its .mpy version and library folder, then fetches and checks every file of
// every package and dependency into the cache here, without waiting on anything, and only
// then uploads them in one transfer of the engine. Lives in the thread of the engine's owner.
class PackageInstaller : public QObject {
    Q_OBJECT
public:
    enum class Phase { Idle, Asking, Fetching, Uploading };

    PackageInstaller(Line& line, TransferEngine& engine, QObject* parent = nullptr);
    ~PackageInstaller() override;

    // Installs what `texts` name (see parsePackageRequest()): each line of the outcome comes
    // through said(), then finished().
    void install(const QStringList& texts, const InstallSource& source);
    // Stops the fetch, or the upload after the board's current line.
    void cancel();
    Phase phase() const { return m_phase; }
    bool working() const { return m_phase != Phase::Idle; }

signals:
    // A line for the user: a note on the way, or one package's outcome ("Installiert: …",
    // "Nicht installiert: …").
    void said(const QString& line);
    void phaseChanged(Phase phase);
    // Bytes of the upload done, of all.
    void progress(qint64 done, qint64 total);
    // The installation changed the folder the file list shows.
    void boardChanged();
    // The installation is over; `installed` when every package named is on the board.
    void finished(bool installed);

private:
    void setPhase(Phase phase);
    void targetKnown(const QList<PackageRequest>& requests, const InstallSource& source);
    void fetched();
    void uploaded(const InstallPlan& plan, const QList<PackageUploadResult>& results);
    void end(bool installed);

    Line& m_line;
    TransferEngine& m_engine;
    PackageCache m_cache;
    PackageNetwork* m_network;
    PackageFetcher* m_fetcher;
    std::optional<PackageTarget> m_target;
    Phase m_phase = Phase::Idle;
    bool m_cancelled = false;
};
