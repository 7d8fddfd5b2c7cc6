/*
 * Carries standard input from a blocking thread to the main thread. The thread shares ownership of
 * a small state with the reader, and each read becomes a queued call that emits a signal if the
 * reader still exists.
 */
#include "cli/stdinreader.h"

#include "cli/consoleio.h"

#include <QCoreApplication>
#include <algorithm>
#include <thread>

// The reader as the thread sees it: cleared in the main thread when the reader goes, and only
// looked at there.
struct StdinReader::Shared {
    StdinReader* reader = nullptr;
};

StdinReader::StdinReader(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->reader = this;
}

StdinReader::~StdinReader() {
    m_shared->reader = nullptr;
}

void StdinReader::start() {
    std::thread([shared = m_shared] {
        char buffer[4096];
        for (;;) {
            const qint64 got = readStandardInput(buffer, sizeof buffer);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            // Copied because the buffer is reused by the next read; a negative result becomes an
            // empty array.
            const QByteArray bytes(buffer, int(std::max<qint64>(got, 0)));
            QMetaObject::invokeMethod(
                app,
                [shared, bytes, got] {
                    // Checked when the call runs, not when it is queued, since the reader may go
                    // in between.
                    if (!shared->reader)
                        return;
                    if (got > 0)
                        emit shared->reader->received(bytes);
                    else
                        emit shared->reader->ended();
                },
                Qt::QueuedConnection);
            if (got <= 0)
                return;
        }
    }).detach();
}
