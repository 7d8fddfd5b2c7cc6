#include "app/mainform.h"
#include "plot/plotterdock.h"
#include "record/recorder.h"
#include "terminal/serialport.h"
#include "terminal/terminalwriter.h"
#include "terminal/utf8decoder.h"

#include <QCoreApplication>
#include <QTimer>

void MainForm::serialtimer() {
    if (!serial->isOpen())
        return;

    QByteArray batch;
    try {
        while (serial->bytesWaiting() > 0)
            batch.append(serial->readByte());
    } catch (const PortError&) {
        // What was read before the failure is still shown below.
    }
    if (!batch.isEmpty()) {
        showReceived(batch);
        m_output->flushIfDue();
        QCoreApplication::processEvents();
    } else {
        m_output->flush();
        // Nothing waiting: sleep until serial data, input or another timer wakes the loop.
        // The poll's own timer doesn't fire while this tick runs, so this doesn't spin.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void MainForm::showReceived(const QByteArray& bytes) {
    // The decoder keeps an incomplete character for the next tick and shows bytes that can't
    // be decoded as U+FFFD, so no output is lost to a bad byte or a tick boundary.
    if (bytes.isEmpty())
        return;
    m_recorder->feed(bytes); // exactly as received
    const QString text = m_decoder->decode(bytes);
    m_output->queue(text);
    if (!m_plotter->isHidden())
        m_plotter->feed(text);
}

// Restarts the receive poll after an exchange that read the board's replies itself; not when
// the port was closed meanwhile (the window is closing), where a running poll would only spin.
void MainForm::resumePoll() {
    if (serial->isOpen() && !m_closing)
        sertimer->start();
}
