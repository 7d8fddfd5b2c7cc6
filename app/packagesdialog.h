#pragma once

#include "install/packageinstaller.h"
#include "packages/packagecache.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class PackageNetwork;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Line;
class TransferEngine;

// "Pakete…": installs packages of MicroPython's package index (and from URLs) onto the board.
// A window of its own, not modal: it lists the index's packages and shows what the installer
// (install/) does.
class PackagesDialog : public QDialog {
    Q_OBJECT
public:
    PackagesDialog(Line& line, TransferEngine& engine, QWidget* parent = nullptr);
    ~PackagesDialog() override;

    // "Installieren": the packages named in the field.
    void install();
    // "Abbrechen": the fetch, or the upload after the board's current line.
    void cancel();
    bool working() const { return m_installer->working(); }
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
    void showPhase(PackageInstaller::Phase phase);
    void say(const QString& line);
    void filter();
    void choose(QListWidgetItem* item);

    PackageInstaller* m_installer;
    PackageCache m_indexCache;      // the index's list, for when it can't be reached
    PackageNetwork* m_indexNetwork; // for the list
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
