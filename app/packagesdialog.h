#pragma once

#include "board/packagetarget.h"
#include "packages/installplan.h"
#include "packages/packagecache.h"
#include "packages/packagerequest.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <optional>

class PackageFetcher;
class PackageNetwork;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SerialLine;
class TransferEngine;
struct PackageUploadResult;

// "Pakete…": installs packages of MicroPython's package index (and from URLs) onto the board.
// A window of its own, not modal. Each installation first asks the board (through the engine)
// for its .mpy version and library folder, then fetches and checks every file of every package
// and dependency into the cache here, without waiting on anything, and only then uploads them
// in one transfer of the engine. The window only wires and shows; the work is in packages/
// (the index) and transfer/packagejobs (the board).
class PackagesDialog : public QDialog {
    Q_OBJECT
public:
    PackagesDialog(SerialLine& line, TransferEngine& engine, QWidget* parent = nullptr);
    ~PackagesDialog() override;

    // "Installieren": the packages named in the field.
    void install();
    // "Abbrechen": the fetch, or the upload after the board's current line.
    void cancel();
    bool working() const { return m_phase != Phase::Idle; }
    // The index in use: ZANDREL_MIP_INDEX, else the window's setting, else micropython.org's.
    QString indexUrl() const;
    // Lists the index's packages again.
    void loadIndex();

signals:
    void log(const QString& line);
    // The install changed the folder the file list shows.
    void boardChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Phase { Idle, Asking, Fetching, Uploading };
    void setPhase(Phase phase);
    void say(const QString& line);
    void targetKnown(const QList<PackageRequest>& requests);
    void fetched();
    void uploaded(const InstallPlan& plan, const QList<PackageUploadResult>& results);
    void filter();
    void choose(QListWidgetItem* item);

    SerialLine& m_line;
    TransferEngine& m_engine;
    PackageCache m_cache;
    PackageNetwork* m_network;      // for the installation's fetches
    PackageNetwork* m_indexNetwork; // for the list
    PackageFetcher* m_fetcher;
    std::optional<PackageTarget> m_target;
    Phase m_phase = Phase::Idle;
    bool m_cancelled = false;
    bool m_indexAsked = false;
    QElapsedTimer m_clock;

    QListWidget* m_list;
    QLineEdit* m_field;
    QCheckBox* m_source;
    QLineEdit* m_index;
    QPushButton* m_install;
    QPushButton* m_cancel;
    QProgressBar* m_progress;
    QPlainTextEdit* m_log;
    QLabel* m_status;
};
