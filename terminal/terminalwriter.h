#pragma once

#include <QElapsedTimer>
#include <QString>

class QPlainTextEdit;

// Puts text into the terminal view: at the view's text cursor, without replacing a selection
// the user made, then scrolled to the end.
//
// Output of the board can be queued: while a flood arrives, the view is updated about once
// per frame instead of for every few bytes, which keeps it fast; queued text is put in as
// soon as the line goes quiet, and always before any other text, so nothing is reordered.
class TerminalWriter {
public:
    explicit TerminalWriter(QPlainTextEdit* view) : m_view(view) {}

    void write(const QString& text);
    void queue(const QString& text);
    // Puts queued text in when it has waited long enough or grown large.
    void flushIfDue();
    void flush();
    // Empties the view, and drops queued text with it.
    void clear();

private:
    void insert(const QString& text);

    QPlainTextEdit* m_view;
    QString m_queued;
    QElapsedTimer m_queuedSince;
    bool m_lastInsertEndedInCr = false;
};
