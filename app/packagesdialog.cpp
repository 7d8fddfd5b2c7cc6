#include "app/packagesdialog.h"

#include "line/serialline.h"
#include "packages/packagefetcher.h"
#include "packages/packagemanifest.h"
#include "packages/packagenetwork.h"
#include "transfer/boardfiles.h"
#include "transfer/packagejobs.h"
#include "transfer/transferengine.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <memory>

namespace {

const char* const indexSetting = "packages/index";

QString environment(const char* name) {
    return qEnvironmentVariableIsEmpty(name) ? QString() : qEnvironmentVariable(name);
}

QSettings settings() {
    return QSettings(QStringLiteral("Zandrel"), QStringLiteral("Zandrel"));
}

QStringList words(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The folders the files of `package` go into, parents first, the library folder itself first
// of all (made where it is missing).
UploadPlan uploadPlan(const QString& library, const InstallPlan::Package& package) {
    UploadPlan plan;
    plan.folders << library;
    for (const FetchedFile& file : package.files) {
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
    const QString prefix =
        current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/');
    return folder == current || folder.startsWith(prefix);
}

} // namespace

PackagesDialog::PackagesDialog(SerialLine& line, TransferEngine& engine, QWidget* parent)
    : QDialog(parent), m_line(line), m_engine(engine), m_network(new PackageNetwork(this)),
      m_indexNetwork(new PackageNetwork(this)),
      m_fetcher(new PackageFetcher(*m_network, m_cache, this)) {
    setObjectName(QStringLiteral("dlg_packages"));
    setWindowTitle(QStringLiteral("Pakete"));
    setModal(false);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list_packages"));
    m_list->setToolTip(QStringLiteral("Die Pakete des Paketindex; ein Doppelklick übernimmt den "
                                      "Namen"));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("ed_package"));
    m_field->setPlaceholderText(QStringLiteral("z. B. logging ssd1306@0.1.0 github:org/repo"));
    m_field->setToolTip(QStringLiteral(
        "Ein oder mehrere Pakete, durch Leerzeichen getrennt: ein Name aus dem Index, "
        "Name@Version, github:org/repo[/pfad][@ref], gitlab:org/repo[/pfad][@ref] oder die "
        "Adresse einer package.json, .py- oder .mpy-Datei"));
    m_source = new QCheckBox(QStringLiteral("Quelltext statt .mpy"), this);
    m_source->setObjectName(QStringLiteral("chk_source"));
    m_source->setToolTip(QStringLiteral("Die Python-Quelltexte statt der übersetzten "
                                        ".mpy-Dateien installieren"));
    m_index = new QLineEdit(this);
    m_index->setObjectName(QStringLiteral("ed_index"));
    m_install = new QPushButton(QStringLiteral("Installieren"), this);
    m_install->setObjectName(QStringLiteral("btn_install"));
    m_install->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("btn_packagecancel"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progbar_packages"));
    m_progress->setValue(0);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log_packages"));
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(2000);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_packagestatus"));

    const QString fromEnvironment = environment("ZANDREL_MIP_INDEX");
    if (!fromEnvironment.isEmpty()) {
        m_index->setText(fromEnvironment);
        m_index->setReadOnly(true);
        m_index->setToolTip(QStringLiteral("Gesetzt durch ZANDREL_MIP_INDEX"));
    } else {
        m_index->setText(
            settings()
                .value(QLatin1String(indexSetting), QString::fromLatin1(defaultPackageIndex))
                .toString());
        m_index->setToolTip(
            QStringLiteral("Der Paketindex; leer: %1").arg(QLatin1String(defaultPackageIndex)));
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Paketindex:"), m_index);
    form->addRow(QStringLiteral("Pakete:"), m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_source);
    buttons->addStretch();
    buttons->addWidget(m_install);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 3);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_log, 2);
    resize(640, 520);

    connect(m_install, &QPushButton::clicked, this, &PackagesDialog::install);
    connect(m_field, &QLineEdit::returnPressed, this, &PackagesDialog::install);
    connect(m_cancel, &QPushButton::clicked, this, &PackagesDialog::cancel);
    connect(m_field, &QLineEdit::textChanged, this, &PackagesDialog::filter);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &PackagesDialog::choose);
    connect(m_index, &QLineEdit::editingFinished, this, [this] {
        if (m_index->isReadOnly())
            return;
        const QString index = normalizedIndex(m_index->text());
        if (index == settings().value(QLatin1String(indexSetting)).toString())
            return;
        settings().setValue(QLatin1String(indexSetting), index);
        loadIndex();
    });
    connect(m_fetcher, &PackageFetcher::log, this, &PackagesDialog::say);
    connect(m_fetcher, &PackageFetcher::finished, this, &PackagesDialog::fetched);
    connect(&engine, &TransferEngine::progress, this, [this](qint64 done, qint64 total) {
        if (m_phase != Phase::Uploading)
            return;
        const int shift = total > INT_MAX ? 10 : 0;
        m_progress->setRange(0, int(total >> shift));
        m_progress->setValue(int(std::min(done, total) >> shift));
    });
    setPhase(Phase::Idle);
}

PackagesDialog::~PackagesDialog() = default;

QString PackagesDialog::indexUrl() const {
    const QString fromEnvironment = environment("ZANDREL_MIP_INDEX");
    if (!fromEnvironment.isEmpty())
        return normalizedIndex(fromEnvironment);
    const QString typed = normalizedIndex(m_index->text());
    return typed.isEmpty() ? QString::fromLatin1(defaultPackageIndex) : typed;
}

void PackagesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_indexAsked)
        loadIndex();
}

void PackagesDialog::loadIndex() {
    m_indexAsked = true;
    m_indexNetwork->abortAll();
    m_indexNetwork->forgetUnreachable();
    const QString url = indexUrl() + QStringLiteral("/index.json");
    m_status->setText(QStringLiteral("Paketliste wird geladen…"));
    m_indexNetwork->get(url, maxIndexBytes, [this, url](const FetchResult& result) {
        std::optional<QByteArray> bytes;
        QString note;
        if (result.outcome == FetchResult::Ok) {
            bytes = result.bytes;
        } else if (result.sourceDown() && (bytes = m_cache.document(url))) {
            note = QStringLiteral(" (aus dem Zwischenspeicher: %1)").arg(result.reason);
        } else {
            m_status->setText(
                QStringLiteral("Paketliste nicht geladen: %1 (%2)").arg(url, result.reason));
            return;
        }
        QString why;
        const std::optional<QList<IndexEntry>> entries = parsePackageIndex(*bytes, &why);
        if (!entries) {
            m_status->setText(QStringLiteral("Paketliste nicht geladen: %1 (%2)").arg(url, why));
            return;
        }
        if (result.outcome == FetchResult::Ok)
            m_cache.storeDocument(url, *bytes);
        m_list->clear();
        for (const IndexEntry& entry : *entries) {
            auto* item =
                new QListWidgetItem(entry.description.isEmpty()
                                        ? QStringLiteral("%1 %2").arg(entry.name, entry.version)
                                        : QStringLiteral("%1 %2 – %3")
                                              .arg(entry.name, entry.version, entry.description),
                                    m_list);
            item->setData(Qt::UserRole, entry.name);
            item->setToolTip(entry.description);
        }
        m_status->setText(QStringLiteral("%1 Pakete%2").arg(entries->size()).arg(note));
        filter();
    });
}

void PackagesDialog::filter() {
    // The word being typed narrows the list.
    const QStringList typed = words(m_field->text());
    const QString word =
        m_field->text().endsWith(QLatin1Char(' ')) ? QString() : typed.value(typed.size() - 1);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        item->setHidden(!word.isEmpty() && !item->text().contains(word, Qt::CaseInsensitive));
    }
}

void PackagesDialog::choose(QListWidgetItem* item) {
    const QString name = item->data(Qt::UserRole).toString();
    QStringList typed = words(m_field->text());
    const bool typing = !typed.isEmpty() && !m_field->text().endsWith(QLatin1Char(' '));
    if (typing && item->text().contains(typed.last(), Qt::CaseInsensitive))
        typed.last() = name;
    else if (!typed.contains(name))
        typed << name;
    m_field->setText(typed.join(QLatin1Char(' ')));
    m_field->setFocus();
}

void PackagesDialog::setPhase(Phase phase) {
    m_phase = phase;
    const bool idle = phase == Phase::Idle;
    m_install->setEnabled(idle);
    m_field->setEnabled(idle);
    m_source->setEnabled(idle);
    m_cancel->setEnabled(phase == Phase::Fetching || phase == Phase::Uploading);
    if (phase == Phase::Asking)
        m_progress->setRange(0, 0);
    if (phase == Phase::Fetching)
        m_status->setText(QStringLiteral("Pakete werden geladen und geprüft…"));
    if (phase == Phase::Uploading) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        m_status->setText(QStringLiteral("Pakete werden auf das Board übertragen…"));
    }
    if (idle)
        m_progress->setRange(0, 1);
}

void PackagesDialog::say(const QString& line) {
    m_log->appendPlainText(line);
    emit log(line);
}

void PackagesDialog::install() {
    if (m_phase != Phase::Idle)
        return;
    QList<PackageRequest> requests;
    for (const QString& text : words(m_field->text())) {
        QString why;
        if (const std::optional<PackageRequest> request = parsePackageRequest(text, &why)) {
            if (std::none_of(requests.begin(), requests.end(),
                             [&](const PackageRequest& s) { return s.key() == request->key(); }))
                requests << *request;
        } else {
            say(QStringLiteral("Nicht installiert: %1: %2").arg(text, why));
        }
    }
    if (requests.isEmpty())
        return;
    if (!m_line.isOpen()) {
        say(QStringLiteral("Nicht installiert: nicht mit einem Board verbunden"));
        return;
    }
    m_clock.start();
    m_cancelled = false;
    setPhase(Phase::Asking);
    m_status->setText(QStringLiteral("Board wird gefragt…"));
    auto target = std::make_shared<std::optional<PackageTarget>>();
    auto why = std::make_shared<QString>();
    QPointer<PackagesDialog> self(this);
    m_engine.submit(TransferEngine::Operation::quick(
        [target, why](BoardFiles& board, JobReport& report) {
            runPackageTarget(board, report, *target, *why);
        },
        [self, target, why, requests] {
            if (!self)
                return;
            if (!self->m_engine.boardAnswered())
                *why = QStringLiteral("das Board antwortet nicht");
            self->m_target = *target;
            if (!*target) {
                self->say(QStringLiteral("Nicht installiert: das Board antwortet "
                                         "nicht wie erwartet (%1)")
                              .arg(*why));
                self->setPhase(Phase::Idle);
                return;
            }
            self->targetKnown(requests);
        }));
}

void PackagesDialog::targetKnown(const QList<PackageRequest>& requests) {
    if (m_cancelled) {
        say(QStringLiteral("Abgebrochen"));
        setPhase(Phase::Idle);
        return;
    }
    if (!m_target->onPath)
        say(QStringLiteral("Hinweis: kein Bibliotheksordner in sys.path des Boards, es wird %1 "
                           "verwendet")
                .arg(m_target->libraryFolder));
    FetchSettings settings;
    settings.index = indexUrl();
    const QString github = environment("ZANDREL_MIP_GITHUB");
    if (!github.isEmpty())
        settings.githubBase = github;
    settings.mpy = m_source->isChecked() || m_target->mpyVersion == 0
                       ? QStringLiteral("py")
                       : QString::number(m_target->mpyVersion);
    setPhase(Phase::Fetching);
    m_fetcher->start(requests, settings);
}

void PackagesDialog::fetched() {
    InstallPlan plan = planInstall(m_fetcher->roots(), m_fetcher->packages());
    // Stopped while fetching: nothing goes to the board, what was fetched stays in the cache.
    if (m_cancelled)
        for (InstallPlan::Package& package : plan.packages)
            if (package.problem.isEmpty())
                package.problem = QStringLiteral("abgebrochen");
    for (const QString& note : plan.notes)
        say(note);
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
    auto results = std::make_shared<QList<PackageUploadResult>>();
    QPointer<PackagesDialog> self(this);
    m_engine.submit(TransferEngine::Operation::transfer(
        [uploads, results](BoardFiles& board, JobReport& report) {
            runPackageUploads(board, report, uploads, *results);
        },
        [self, plan, results] {
            if (self)
                self->uploaded(plan, *results);
        }));
}

void PackagesDialog::uploaded(const InstallPlan& plan, const QList<PackageUploadResult>& results) {
    int next = 0; // the result of the next package that went up
    bool written = false;
    for (const InstallPlan::Package& package : plan.packages) {
        const QString name = package.version.isEmpty()
                                 ? package.name
                                 : package.name + QLatin1Char(' ') + package.version;
        if (!package.problem.isEmpty()) {
            say(QStringLiteral("Nicht installiert: %1: %2").arg(package.name, package.problem));
            continue;
        }
        const PackageUploadResult result = results.value(next++);
        written = written || result.written > 0;
        if (result.complete)
            say(QStringLiteral("Installiert: %1 (%2 Dateien, %3 übersprungen)")
                    .arg(name)
                    .arg(result.written)
                    .arg(result.unchanged));
        else
            say(QStringLiteral("Nicht installiert: %1: %2")
                    .arg(package.name, result.stopped
                                           ? QStringLiteral("abgebrochen")
                                           : QStringLiteral("nicht alle Dateien hochgeladen")));
    }
    m_status->setText(
        QStringLiteral("Fertig nach %1 s").arg(m_clock.elapsed() / 1000.0, 0, 'f', 2));
    setPhase(Phase::Idle);
    m_progress->setValue(1);
    if (written && m_target && !m_line.isLost() &&
        shows(m_target->currentFolder, m_target->libraryFolder))
        emit boardChanged();
}

void PackagesDialog::cancel() {
    m_cancelled = true;
    if (m_phase == Phase::Fetching)
        m_fetcher->stop();
    else if (m_phase == Phase::Uploading)
        m_engine.stop();
}
