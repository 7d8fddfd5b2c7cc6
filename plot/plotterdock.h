#pragma once

#include "plot/plotdata.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QString>

class QCheckBox;
class QCustomPlot;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTimer;

// The plot pane: every line of numbers the board prints becomes one point per series, drawn
// at most once a frame and only when new values came. Values keep being collected while the
// view is paused, zoomed or panned; a double-click on the plot goes back to following.
class PlotterDock : public QDockWidget {
    Q_OBJECT
public:
    explicit PlotterDock(QWidget* parent = nullptr);

    // Text from the board as it arrives, cut anywhere; complete lines are plotted.
    void feed(const QString& text);
    void clear();

    const PlotData& data() const { return m_data; }
    QCustomPlot* plot() const { return m_plot; }
    bool paused() const;
    void setPaused(bool paused);
    void setPoints(int points);
    // Writes every collected value as CSV / the current plot as PNG or PDF (by the suffix).
    bool saveCsv(const QString& path, QString* error) const;
    bool savePicture(const QString& path, QString* error);

signals:
    // A line named more series than the plot takes; said once until the next clear().
    void tooManySeries(int leftOut);
    // "CSV speichern…" and "Bild speichern…" were clicked; the window asks where.
    void csvWanted();
    void pictureWanted();

private:
    void addLine(const QString& line);
    void ensureGraphs();
    void refillGraphs();
    void redraw();
    void follow();

    PlotData m_data;
    QString m_pending; // a line cut by a read, until its end comes
    bool m_skippingLongLine = false; // until the end of a line too long to keep
    QElapsedTimer m_clock;
    bool m_started = false;
    bool m_dirty = false;
    bool m_following = true;
    bool m_warned = false;
    QCustomPlot* m_plot = nullptr;
    QTimer* m_frame = nullptr;
    QPushButton* m_pause = nullptr;
    QSpinBox* m_points = nullptr;
    QCheckBox* m_autoRange = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QDoubleSpinBox* m_max = nullptr;
};
