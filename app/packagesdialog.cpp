/*
 * Lets the user pick packages from an online index or type them in, and passes the words to the
 * installer, whose signals drive the rest of the window. The list is loaded separately through its
 * own network object, at the first showing and again when the index address changes, with a cached
 * copy as fallback. The text field ties the two together: its last word filters the list, and a
 * double click writes a name back into it. The installer's phase decides which controls can be
 * used.
 */
#include "app/packagesdialog.h"

#include "packages/packagemanifest.h"
#include "packages/packagenetwork.h"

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

// An unset variable and an empty one both give an empty string, so callers need just one isEmpty()
// test.
QString environment(const char* name) {
    return qEnvironmentVariableIsEmpty(name) ? QString() : qEnvironmentVariable(name);
}

// Naming organization and application here makes the storage place independent of what the
// QApplication has set. Each call opens its own object on the same stored values.
QSettings settings() {
    return QSettings(QStringLiteral("Zandrel"), QStringLiteral("Zandrel"));
}

// Repeated, leading and trailing spaces yield no empty words: " logging  ssd1306 " gives two.
QStringList words(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

PackagesDialog::PackagesDialog(Line& line, TransferEngine& engine, QWidget* parent)
    : QDialog(parent), m_installer(new PackageInstaller(line, engine, this)),
      m_indexNetwork(new PackageNetwork(this)) {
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
    // Beyond 2000 lines the oldest are dropped from this view; say() still passes each line on
    // through the log signal.
    m_log->setMaximumBlockCount(2000);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_packagestatus"));

    const QString fromEnvironment = environment("ZANDREL_MIP_INDEX");
    if (!fromEnvironment.isEmpty()) {
        m_index->setText(fromEnvironment);
        // Read-only also tells the editingFinished handler to leave the saved setting alone, so an
        // address from the environment doesn't end up in it.
        m_index->setReadOnly(true);
        m_index->setToolTip(QStringLiteral("Gesetzt durch ZANDREL_MIP_INDEX"));
    } else {
        // The default applies only while nothing has been saved. A saved empty text stays empty in
        // the field, and indexUrl() then falls back to the default.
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
    // editingFinished also comes when the field merely loses focus, so an address equal to the
    // saved one must not cause another download.
    connect(m_index, &QLineEdit::editingFinished, this, [this] {
        if (m_index->isReadOnly())
            return;
        const QString index = normalizedIndex(m_index->text());
        if (index == settings().value(QLatin1String(indexSetting)).toString())
            return;
        settings().setValue(QLatin1String(indexSetting), index);
        loadIndex();
    });
    connect(m_installer, &PackageInstaller::said, this, &PackagesDialog::say);
    connect(m_installer, &PackageInstaller::phaseChanged, this, &PackagesDialog::showPhase);
    connect(m_installer, &PackageInstaller::boardChanged, this, &PackagesDialog::boardChanged);
    connect(m_installer, &PackageInstaller::progress, this, [this](qint64 done, qint64 total) {
        // QProgressBar counts in int. Above INT_MAX both numbers are divided by 1024: a total of
        // 3221225472 bytes becomes 3145728. Capping done at total keeps the value in range, since
        // the bar ignores a value outside it.
        const int shift = total > INT_MAX ? 10 : 0;
        m_progress->setRange(0, int(total >> shift));
        m_progress->setValue(int(std::min(done, total) >> shift));
    });
    connect(m_installer, &PackageInstaller::finished, this, [this] {
        m_status->setText(
            QStringLiteral("Fertig nach %1 s").arg(m_clock.elapsed() / 1000.0, 0, 'f', 2));
        m_progress->setValue(1);
    });
    // Sets the starting state: installing enabled, cancelling disabled.
    showPhase(PackageInstaller::Phase::Idle);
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
    // loadIndex() sets the flag before the answer is in, so showing the window again doesn't
    // repeat the request, even after a failure.
    if (!m_indexAsked)
        loadIndex();
}

void PackagesDialog::loadIndex() {
    m_indexAsked = true;
    // A reload replaces the request before it, so that one is aborted before the new one starts.
    m_indexNetwork->abortAll();
    m_indexNetwork->forgetUnreachable();
    const QString url = indexUrl() + QStringLiteral("/index.json");
    m_status->setText(QStringLiteral("Paketliste wird geladen…"));
    // The address is captured by value, because the field may hold another one by the time the
    // answer arrives.
    m_indexNetwork->get(url, maxIndexBytes, [this, url](const FetchResult& result) {
        // A fresh answer is used as it is. The cached copy steps in only when the source counts as
        // down, and the note then says so; any other failure ends with a message and leaves the
        // list as it was.
        std::optional<QByteArray> bytes;
        QString note;
        if (result.outcome == FetchResult::Ok) {
            bytes = result.bytes;
        } else if (result.sourceDown() && (bytes = m_indexCache.document(url))) {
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
        // Stored only after parsing succeeded, so an unreadable answer can't replace a good cached
        // copy.
        if (result.outcome == FetchResult::Ok)
            m_indexCache.storeDocument(url, *bytes);
        // Cleared this late so that a failed reload keeps the earlier entries.
        m_list->clear();
        for (const IndexEntry& entry : *entries) {
            auto* item =
                new QListWidgetItem(entry.description.isEmpty()
                                        ? QStringLiteral("%1 %2").arg(entry.name, entry.version)
                                        : QStringLiteral("%1 %2 – %3")
                                              .arg(entry.name, entry.version, entry.description),
                                    m_list);
            // The visible text also holds version and description, so choose() takes the bare name
            // from here.
            item->setData(Qt::UserRole, entry.name);
            item->setToolTip(entry.description);
        }
        m_status->setText(QStringLiteral("%1 Pakete%2").arg(entries->size()).arg(note));
        // New items start out visible; this applies the word already typed to them.
        filter();
    });
}

void PackagesDialog::filter() {
    // The word being typed narrows the list.
    const QStringList typed = words(m_field->text());
    // "logging ssd" filters by "ssd", while "logging " filters by nothing and shows the whole
    // list. For an empty field the index is -1, for which value() returns an empty string.
    const QString word =
        m_field->text().endsWith(QLatin1Char(' ')) ? QString() : typed.value(typed.size() - 1);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // The text compared includes version and description, so a word from the description finds
        // a package too.
        item->setHidden(!word.isEmpty() && !item->text().contains(word, Qt::CaseInsensitive));
    }
}

// Completes the word being typed if the chosen entry contains it, otherwise appends the name
// unless it is already there. With ssd1306 chosen, "logging ssd" and "logging " both become
// "logging ssd1306". Setting the text runs filter() again.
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

void PackagesDialog::showPhase(PackageInstaller::Phase phase) {
    using Phase = PackageInstaller::Phase;
    const bool idle = phase == Phase::Idle;
    m_install->setEnabled(idle);
    m_field->setEnabled(idle);
    m_source->setEnabled(idle);
    // Cancelling is offered only while fetching or uploading, not while the board is being asked.
    m_cancel->setEnabled(phase == Phase::Fetching || phase == Phase::Uploading);
    if (phase == Phase::Asking) {
        // A range of 0 to 0 makes the bar show activity without a percentage, as no total is known
        // yet.
        m_progress->setRange(0, 0);
        m_status->setText(QStringLiteral("Board wird gefragt…"));
    }
    if (phase == Phase::Fetching)
        m_status->setText(QStringLiteral("Pakete werden geladen und geprüft…"));
    if (phase == Phase::Uploading) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        m_status->setText(QStringLiteral("Pakete werden auf das Board übertragen…"));
    }
    // Ends the activity display if the work stopped before a total was known. The status text is
    // left alone, so the last message stays readable.
    if (idle)
        m_progress->setRange(0, 1);
}

void PackagesDialog::say(const QString& line) {
    m_log->appendPlainText(line);
    emit log(line);
}

void PackagesDialog::install() {
    // Enter in the field can arrive both as returnPressed and through the default button, so a
    // call during a running install must do nothing.
    if (m_installer->working())
        return;
    InstallSource source;
    source.index = indexUrl();
    // Without the variable, the base address InstallSource starts with stays in force.
    const QString github = environment("ZANDREL_MIP_GITHUB");
    if (!github.isEmpty())
        source.githubBase = github;
    source.sourceInsteadOfMpy = m_source->isChecked();
    // Started before the installer, as the finished handler reads it for the duration: 2340 ms are
    // shown as 2.34 s.
    m_clock.start();
    m_installer->install(words(m_field->text()), source);
}

void PackagesDialog::cancel() {
    m_installer->cancel();
}
