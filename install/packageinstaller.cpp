/*
 * Installs packages on the board in steps that each start the next from a callback: ask the board
 * for its library folder, fetch the packages, upload them, report on each. The phase goes from
 * Idle through Asking, Fetching and Uploading back to Idle, and Uploading is skipped when no
 * package is fit to go up. The board's answer in m_target is kept for all later steps, and
 * m_cancelled carries a stop across the steps that can't be interrupted directly. A package with a
 * problem drops out alone; the others go on.
 */
#include "install/packageinstaller.h"

#include "line/line.h"
#include "packages/packagefetcher.h"
#include "packages/packagenetwork.h"
#include "transfer/packagejobs.h"
#include "transfer/transferengine.h"

#include <QPointer>
#include <algorithm>

namespace {

// The folders the files of `package` go into, parents first, the library folder itself first
// of all (made where it is missing, with every folder on the way).
UploadPlan uploadPlan(const QString& library, const InstallPlan::Package& package) {
    UploadPlan plan;
    plan.folders << library;
    for (const FetchedFile& file : package.files) {
        // The last part is the file name, so it makes no folder: "a/b/c.py" adds the folder for a,
        // then the one for a/b, while "c.py" adds none. Adding level by level keeps parents first,
        // even when several files share folders.
        const QStringList parts = file.target.split(QLatin1Char('/'));
        QString folder = library;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            folder = targetOnBoard(folder, parts[i]);
            if (!plan.folders.contains(folder))
                plan.folders << folder;
        }
        plan.files << FileCopy{file.local, targetOnBoard(library, file.target)};
    }
    return plan;
}

// Whether the file list, showing `current`, shows `folder` or something made in it.
bool shows(const QString& current, const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/')))
        return true; // relative to the current folder
    // The closing slash makes the match end at a folder name: "/lib" shows "/lib/x" but not
    // "/library". The root already ends with one and stays "/".
    const QString prefix =
        current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/');
    return folder == current || folder.startsWith(prefix);
}

} // namespace

// Members are initialized in the order the class declares them, so m_network has to be declared
// before m_fetcher, which dereferences it.
PackageInstaller::PackageInstaller(Line& line, TransferEngine& engine, QObject* parent)
    : QObject(parent), m_line(line), m_engine(engine), m_network(new PackageNetwork(this)),
      m_fetcher(new PackageFetcher(*m_network, m_cache, this)) {
    connect(m_fetcher, &PackageFetcher::log, this, &PackageInstaller::said);
    connect(m_fetcher, &PackageFetcher::finished, this, &PackageInstaller::fetched);
    // The engine's signal says nothing about whose job is moving, so it is passed on just while
    // this installer's own upload phase lasts.
    connect(&engine, &TransferEngine::progress, this, [this](qint64 done, qint64 total) {
        if (m_phase == Phase::Uploading)
            emit progress(done, total);
    });
}

PackageInstaller::~PackageInstaller() = default;

void PackageInstaller::setPhase(Phase phase) {
    m_phase = phase;
    emit phaseChanged(phase);
}

// Idle comes before the signal, so a slot on finished() can call install() again without being
// turned away.
void PackageInstaller::end(bool installed) {
    setPhase(Phase::Idle);
    emit finished(installed);
}

// A call during a running install is ignored without any signal. Texts that don't parse are
// reported and left out; if none remains, or the line is closed, finished(false) comes without a
// phase change.
void PackageInstaller::install(const QStringList& texts, const InstallSource& source) {
    if (m_phase != Phase::Idle)
        return;
    QList<PackageRequest> requests;
    for (const QString& text : texts) {
        QString why;
        if (const std::optional<PackageRequest> request = parsePackageRequest(text, &why)) {
            // Requests with the same key are taken once: the first stays, a later one is dropped
            // silently.
            if (std::none_of(requests.begin(), requests.end(),
                             [&](const PackageRequest& r) { return r.key() == request->key(); }))
                requests << *request;
        } else {
            emit said(QStringLiteral("Nicht installiert: %1: %2").arg(text, why));
        }
    }
    if (requests.isEmpty()) {
        emit finished(false);
        return;
    }
    if (!m_line.isOpen()) {
        emit said(QStringLiteral("Nicht installiert: nicht mit einem Board verbunden"));
        emit finished(false);
        return;
    }
    // cancel() sets the flag even when idle, so a leftover one would end this run in
    // targetKnown().
    m_cancelled = false;
    m_target.reset();
    setPhase(Phase::Asking);
    // The answer may come after the installer is destroyed; the pointer is null by then and the
    // callback returns. The job itself uses nothing of the installer.
    QPointer<PackageInstaller> self(this);
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::quick,
        [](Board& board, JobReport& report) { return runPackageTarget(board, report); },
        [self, requests, source](PackageTargetAnswer answer) {
            if (!self)
                return;
            if (!self->m_engine.boardAnswered())
                answer.why = QStringLiteral("das Board antwortet nicht");
            // Stored before targetKnown(), which dereferences it, as fetched() does later.
            self->m_target = answer.target;
            if (!answer.target) {
                emit self->said(QStringLiteral("Nicht installiert: das Board antwortet "
                                               "nicht wie erwartet (%1)")
                                    .arg(answer.why));
                self->end(false);
                return;
            }
            self->targetKnown(requests, source);
        }));
}

void PackageInstaller::targetKnown(const QList<PackageRequest>& requests,
                                   const InstallSource& source) {
    // A cancel during Asking has only set the flag; this is where it takes effect, before anything
    // is fetched.
    if (m_cancelled) {
        emit said(QStringLiteral("Abgebrochen"));
        end(false);
        return;
    }
    if (!m_target->onPath)
        emit said(QStringLiteral("Hinweis: kein Bibliotheksordner in sys.path des Boards, es "
                                 "wird %1 verwendet")
                      .arg(m_target->libraryFolder));
    FetchSettings settings;
    settings.index = source.index;
    settings.githubBase = source.githubBase;
    // Source files are chosen on request or when the board reports version 0; otherwise the
    // version goes in as text, so 6 becomes "6".
    settings.mpy = source.sourceInsteadOfMpy || m_target->mpyVersion == 0
                       ? QStringLiteral("py")
                       : QString::number(m_target->mpyVersion);
    setPhase(Phase::Fetching);
    m_network->forgetUnreachable();
    m_fetcher->start(requests, settings);
}

void PackageInstaller::fetched() {
    // After a cancel each package without a problem gets one, so the upload list stays empty and
    // the run still ends through uploaded(), with a line for each package. Earlier problems keep
    // their own text.
    InstallPlan plan = planInstall(m_fetcher->roots(), m_fetcher->packages());
    // Stopped while fetching: nothing goes to the board, what was fetched stays in the cache.
    if (m_cancelled)
        for (InstallPlan::Package& package : plan.packages)
            if (package.problem.isEmpty())
                package.problem = QStringLiteral("abgebrochen");
    for (const QString& note : plan.notes)
        emit said(note);
    // Keeps the plan's order and leaves out just the packages with a problem; uploaded() relies on
    // this to match results to packages.
    QList<PackageUpload> uploads;
    for (const InstallPlan::Package& package : plan.packages)
        if (package.problem.isEmpty())
            uploads << PackageUpload{package.name, package.version,
                                     uploadPlan(m_target->libraryFolder, package)};
    if (uploads.isEmpty()) {
        uploaded(plan, {});
        return;
    }
    setPhase(Phase::Uploading);
    // The plan is captured by value because the results carry on after this method has returned.
    QPointer<PackageInstaller> self(this);
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::transfer,
        [uploads](Board& board, JobReport& report) {
            return runPackageUploads(board, report, uploads);
        },
        [self, plan](const QList<PackageUploadResult>& results) {
            if (self)
                self->uploaded(plan, results);
        }));
}

void PackageInstaller::uploaded(const InstallPlan& plan,
                                const QList<PackageUploadResult>& results) {
    // Advances only for packages without a problem. With A fine, B failed and C fine, the results
    // are those of A and C: B is skipped before the increment, so C reads index 1.
    int next = 0; // the result of the next package that went up
    bool written = false;
    bool all = true;
    for (const InstallPlan::Package& package : plan.packages) {
        const QString name = package.version.isEmpty()
                                 ? package.name
                                 : package.name + QLatin1Char(' ') + package.version;
        if (!package.problem.isEmpty()) {
            all = false;
            emit said(QStringLiteral("Nicht installiert: %1: %2").arg(package.name, package.problem));
            continue;
        }
        // value() gives a default result where the list is too short, instead of reading past its
        // end.
        const PackageUploadResult result = results.value(next++);
        // Counted for incomplete packages too, as the files they did write also change the board.
        written = written || result.written > 0;
        if (result.complete) {
            emit said(QStringLiteral("Installiert: %1 (%2 Dateien, %3 übersprungen)")
                          .arg(name)
                          .arg(result.written)
                          .arg(result.unchanged));
        } else {
            all = false;
            emit said(QStringLiteral("Nicht installiert: %1: %2")
                          .arg(package.name, result.stopped
                                                 ? QStringLiteral("abgebrochen")
                                                 : QStringLiteral("nicht alle Dateien hochgeladen")));
        }
    }
    // If every file was unchanged, nothing was written and the file list needs no refresh.
    if (written && m_target && !m_line.isLost() &&
        shows(m_target->currentFolder, m_target->libraryFolder))
        emit boardChanged();
    // Without the second condition an empty plan would count as installed, since the loop never
    // clears the flag.
    end(all && !plan.packages.isEmpty());
}

// Ends nothing itself: the run finishes through its usual callbacks, which report the stop. While
// Asking, only the flag is set.
void PackageInstaller::cancel() {
    m_cancelled = true;
    if (m_phase == Phase::Fetching)
        m_fetcher->stop();
    else if (m_phase == Phase::Uploading)
        m_engine.stop();
}
