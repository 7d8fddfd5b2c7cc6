#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class QFileSystemWatcher;
class QTemporaryDir;
class QTimer;
class Line;
class TransferEngine;

// Board files in the user's own editor: a copy of the board file under its own name in a
// temporary folder, opened through the desktop with the editor the system has for its type;
// every save there goes back to the board (checked and atomic, as every upload). Several files
// can be open at once; the copies go when the window closes.
class BoardFileEditor : public QObject {
    Q_OBJECT
public:
    BoardFileEditor(Line& line, TransferEngine& engine, QObject* parent = nullptr);
    ~BoardFileEditor() override;

    // Fetches the files `names` of the board's current folder and opens the copies.
    void edit(const QStringList& names);
    // The local copies being edited, each with its board file.
    const QMap<QString, QString>& copies() const { return m_copies; }

signals:
    void log(const QString& line);

private:
    void opened(const QString& local);
    void saved(const QString& local);
    void sendBack();

    Line& m_line;
    TransferEngine& m_engine;
    std::unique_ptr<QTemporaryDir> m_dir;
    QFileSystemWatcher* m_watcher;
    QTimer* m_quiet;
    QMap<QString, QString> m_copies; // local copy → board file
    QSet<QString> m_saved;           // copies saved since they last went to the board
    int m_next = 0;
};
