/*
 * Installs packages for one board session by handing them to a PackageInstaller and turning its
 * signals into notes, counts and a verdict. The source settings are gathered first, then the
 * signals are connected, and only then does the install begin. Each line the installer says is
 * tallied and passed on, and its finished signal settles the session with those tallies.
 */
#include "cli/installtask.h"

#include "install/packageinstaller.h"
#include "packages/packagerequest.h"

void InstallTask::start(BoardSession& session) {
    InstallSource source;
    // --index wins over ZANDREL_MIP_INDEX, as the environment wins over the window's field.
    const QString fromEnvironment = qEnvironmentVariable("ZANDREL_MIP_INDEX");
    const QString index = !m_index.isEmpty() ? m_index : fromEnvironment;
    if (!index.isEmpty())
        source.index = normalizedIndex(index);
    const QString github = qEnvironmentVariable("ZANDREL_MIP_GITHUB");
    if (!github.isEmpty())
        source.githubBase = github;
    source.sourceInsteadOfMpy = m_source;

    m_installer = new PackageInstaller(session.line(), session.engine(), &session);
    QObject::connect(m_installer, &PackageInstaller::said, &session,
                     [this, &session](const QString& line) {
                         // The counts rest on these exact beginnings, so they must change together
                         // with the installer's wording.
                         if (line.startsWith(QLatin1String("Installiert: ")))
                             ++m_installed;
                         else if (line.startsWith(QLatin1String("Nicht installiert: ")))
                             ++m_notInstalled;
                         session.note(line);
                     });
    QObject::connect(
        m_installer, &PackageInstaller::finished, &session, [this, &session](bool installed) {
            QString counts = QStringLiteral("%1 installiert").arg(m_installed);
            if (m_notInstalled > 0)
                counts += QStringLiteral(", %1 nicht installiert").arg(m_notInstalled);
            // The order decides the reason given: a lost board comes before whatever the installer
            // reports. With 2 and 1 counted, the text in brackets is "2 installiert, 1 nicht
            // installiert".
            if (session.lost())
                session.fail(QStringLiteral("Gerät nicht mehr erreichbar (%1)").arg(counts));
            else if (installed)
                session.succeed(counts);
            else if (session.interrupted())
                session.fail(QStringLiteral("abgebrochen (%1)").arg(counts));
            else
                session.fail(counts);
        });
    // Called last, so that signals sent during the call already find their handlers.
    m_installer->install(m_packages, source);
}

void InstallTask::interrupt(BoardSession&) {
    if (m_installer)
        m_installer->cancel();
}
