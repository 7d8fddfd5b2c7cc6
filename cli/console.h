#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

// Where the command line's lines go. Standard output carries only what the boards give (a
// listing, a program's output); every line of the program's own (notes, each file done, a
// failure, the closing lines) goes to standard error. With several boards every line starts with
// its board's port in brackets ("[/dev/ttyACM0] hochgeladen: main.py"); with one it stands as
// it is, so its listing reads as a plain list.
//
// Where standard error is a terminal, a transfer that runs for a while shows a progress bar for
// each board below the lines, redrawn in place at most ten times a second; elsewhere (a pipe, a
// CI log) there are lines only.
class Console : public QObject {
    Q_OBJECT
public:
    // `prefixed` when there are several boards.
    explicit Console(bool prefixed, QObject* parent = nullptr);
    ~Console() override;

    // A line of the board's on standard output.
    void result(const QString& port, const QString& text);
    // A line of the program's about the board on standard error.
    void note(const QString& port, const QString& text);
    // Bytes a program on the board printed, for standard output: as they come with one board,
    // as whole lines each behind its port with several.
    void output(const QString& port, const QByteArray& bytes);
    // The end of a board's output: a line begun is finished.
    void endOutput(const QString& port);
    // A line without a port (usage, the port list).
    static void plain(FILE* stream, const QString& text);

    void progress(const QString& port, qint64 done, qint64 total);
    // The board's transfers are over: its bar goes.
    void progressOver(const QString& port);
    bool barsShown() const { return m_bars; }

private:
    struct Bar {
        qint64 done = 0;
        qint64 total = 0;
        QElapsedTimer since;
    };
    QByteArray prefixOf(const QString& port) const;
    void write(FILE* stream, const QByteArray& bytes);
    void eraseBars();
    void drawBars();
    QByteArray barLine(const QString& port, const Bar& bar, int columns) const;

    bool m_prefixed;
    bool m_bars; // standard error is a terminal
    QMap<QString, Bar> m_progress;
    QStringList m_order;                 // ports in the order their bars appeared
    QMap<QString, QByteArray> m_partial; // a line begun, with several boards
    int m_drawn = 0;                     // bar lines on the screen now
    bool m_dirty = false;
    QTimer* m_redraw;
};
