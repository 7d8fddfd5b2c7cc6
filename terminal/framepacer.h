#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

// When the view shows what the board sent: at once after a quiet spell, so that an answer
// appears without delay; during a flood about once a frame, so that the window stays
// responsive; and at once whenever what waits has grown too large to show in one go. The view's
// one clock: nothing else in the terminal decides when to show.
class FramePacer : public QObject {
    Q_OBJECT
public:
    // About one frame of the screen.
    static constexpr qint64 frameMs = 12;

    explicit FramePacer(std::function<void()> show, QObject* parent = nullptr);

    // Output was queued; with `tooLarge` it must show now.
    void queued(bool tooLarge);
    // Shows what waits now (before a line of the program's own, or when the window closes).
    void showNow();

private:
    std::function<void()> m_show;
    QTimer* m_timer;
    QElapsedTimer m_sinceShown;
};
