/*
 * Turns board text that arrives in arbitrary pieces into live curves. feed() cuts it into lines,
 * and addLine() parses each one, stores it in m_data, appends it to the graphs, sets m_dirty and
 * starts the frame timer. redraw() runs on that timer and stops it once nothing is left to draw.
 * Graph i shows series i of m_data, an order that ensureGraphs() and clear() keep. The graphs hold
 * just the latest rows while m_data keeps them all, so changing the point count refills the graphs
 * from there.
 */
#include "plot/plotterdock.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// One colour for each of the PlotData::maxSeries series; with fewer entries ensureGraphs() would
// start repeating them.
const QList<QColor> seriesColors = {
    QColor(31, 119, 180),  QColor(214, 39, 40), QColor(44, 160, 44),   QColor(255, 127, 14),
    QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(127, 127, 127)};

} // namespace

PlotterDock::PlotterDock(QWidget* parent) : QDockWidget(QStringLiteral("Plotter"), parent) {
    // QMainWindow::saveState() identifies a dock by this name, so renaming it makes a saved layout
    // lose the pane.
    setObjectName(QStringLiteral("plotterDock"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* controls = new QHBoxLayout;
    m_pause = new QPushButton(QStringLiteral("Anhalten"), body);
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("Die Anzeige anhalten; die Werte werden weiter gesammelt"));
    m_points = new QSpinBox(body);
    // The range has to come before the value: a new spin box goes from 0 to 99 and would cut 1000
    // down.
    m_points->setRange(100, 100000);
    m_points->setSingleStep(100);
    m_points->setValue(1000);
    m_points->setToolTip(QStringLiteral("Wie viele der letzten Punkte zu sehen sind"));
    m_autoRange = new QCheckBox(QStringLiteral("y automatisch"), body);
    m_autoRange->setChecked(true);
    m_min = new QDoubleSpinBox(body);
    m_max = new QDoubleSpinBox(body);
    for (QDoubleSpinBox* bound : {m_min, m_max}) {
        bound->setRange(-1e9, 1e9);
        bound->setDecimals(3);
        // Matches the checked "y automatisch". Its toggled handler is connected further down, so
        // the starting state is set by hand.
        bound->setEnabled(false);
    }
    // The lower bound stays at 0, so the fixed y range starts as 0 to 100.
    m_max->setValue(100);
    auto* clearButton = new QPushButton(QStringLiteral("Leeren"), body);
    auto* csvButton = new QPushButton(QStringLiteral("CSV speichern…"), body);
    csvButton->setToolTip(
        QStringLiteral("Alle gesammelten Werte seit dem Start oder dem letzten Leeren speichern"));
    auto* pictureButton = new QPushButton(QStringLiteral("Bild speichern…"), body);
    pictureButton->setToolTip(
        QStringLiteral("Die Kurven, wie sie zu sehen sind, als PNG oder PDF"));
    controls->addWidget(m_pause);
    controls->addWidget(new QLabel(QStringLiteral("Punkte:"), body));
    controls->addWidget(m_points);
    controls->addWidget(m_autoRange);
    controls->addWidget(m_min);
    controls->addWidget(m_max);
    controls->addStretch();
    // One row: below the terminal the pane has the window's width, and every pixel of height
    // goes to the curves.
    controls->addWidget(clearButton);
    controls->addWidget(csvButton);
    controls->addWidget(pictureButton);
    layout->addLayout(controls);

    m_plot = new QCustomPlot(body);
    m_plot->setMinimumSize(320, 120);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
    m_plot->xAxis->setLabel(QStringLiteral("Zeit (s)"));
    m_plot->legend->setVisible(true);
    m_plot->setNoAntialiasingOnDrag(true);
    layout->addWidget(m_plot, 1);
    setWidget(body);

    // Drawn at most once a frame, and only when something changed.
    m_frame = new QTimer(this);
    m_frame->setInterval(16);
    connect(m_frame, &QTimer::timeout, this, &PlotterDock::redraw);

    connect(m_pause, &QPushButton::toggled, this, [this](bool on) {
        m_pause->setText(on ? QStringLiteral("Weiter") : QStringLiteral("Anhalten"));
        // redraw() stops the timer during a pause, so resuming has to start it again to show what
        // was collected meanwhile. Pausing needs no such step, as redraw() asks paused() itself.
        if (!on) {
            m_dirty = true;
            m_frame->start();
        }
    });
    connect(m_points, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        // Going from 1000 to 5000 points needs rows the graphs have already dropped; they come
        // back from m_data.
        refillGraphs();
        m_dirty = true;
        m_frame->start();
    });
    connect(m_autoRange, &QCheckBox::toggled, this, [this](bool on) {
        m_min->setEnabled(!on);
        m_max->setEnabled(!on);
        m_dirty = true;
        m_frame->start();
    });
    for (QDoubleSpinBox* bound : {m_min, m_max})
        connect(bound, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
            m_dirty = true;
            m_frame->start();
        });
    connect(clearButton, &QPushButton::clicked, this, &PlotterDock::clear);
    connect(csvButton, &QPushButton::clicked, this, &PlotterDock::csvWanted);
    connect(pictureButton, &QPushButton::clicked, this, &PlotterDock::pictureWanted);
    // Zooming or panning by hand stops following; a double-click follows again.
    connect(m_plot, &QCustomPlot::mousePress, this, [this] { m_following = false; });
    connect(m_plot, &QCustomPlot::mouseWheel, this, [this] { m_following = false; });
    // The first click of the pair has already cleared m_following through mousePress. This signal
    // comes later, so following ends up on.
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this] {
        m_following = true;
        m_dirty = true;
        m_frame->start();
    });
    // A click on a legend entry hides or shows its series.
    connect(m_plot, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                // A legend can hold items that stand for no series; the cast skips those.
                if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item)) {
                    QCPAbstractPlottable* series = entry->plottable();
                    // follow() leaves hidden series out of the automatic y range, so hiding a
                    // large one lets the others fill the height.
                    series->setVisible(!series->visible());
                    entry->setTextColor(series->visible() ? Qt::black : Qt::gray);
                    // Drawn directly rather than through m_dirty, so the click also shows while
                    // paused. The queued form waits for the event loop instead of replotting
                    // inside the mouse event.
                    m_plot->replot(QCustomPlot::rpQueuedReplot);
                }
            });
}

bool PlotterDock::paused() const {
    return m_pause->isChecked();
}

void PlotterDock::setPaused(bool paused) {
    // Going through the button runs its toggled handler, which keeps the label and the timer in
    // step.
    m_pause->setChecked(paused);
}

void PlotterDock::setPoints(int points) {
    // The spin box limits this to 100 to 100000, and a changed value refills the graphs through
    // its signal.
    m_points->setValue(points);
}

// After "1;2\n3" the line "1;2" is plotted and "3" waits in m_pending; a following ";4\n"
// completes it to "3;4". A carriage return before the line break may stay, since parsePlotLine()
// trims.
void PlotterDock::feed(const QString& text) {
    m_pending += text;
    int start = 0;
    for (int end = int(m_pending.indexOf(QLatin1Char('\n'))); end >= 0;
         end = int(m_pending.indexOf(QLatin1Char('\n'), start))) {
        // The end of a line too long to keep is no line of its own.
        if (!m_skippingLongLine)
            addLine(m_pending.mid(start, end - start));
        // The line break ends the overlong line, so the next one counts again.
        m_skippingLongLine = false;
        start = end + 1;
    }
    // Removed once after the loop; doing it per line would move the remaining text each time.
    m_pending.remove(0, start);
    // A line that never ends (a megabyte without a line break) isn't kept whole, nor plotted.
    if (m_pending.size() > 4096) {
        // Nothing plottable is lost: parsePlotLine() refuses lines over 1024 characters anyway.
        m_pending.clear();
        m_skippingLongLine = true;
    }
}

void PlotterDock::addLine(const QString& line) {
    const std::optional<PlotLine> parsed = parsePlotLine(line);
    if (!parsed)
        return;
    // The clock starts with the first line of numbers, so the time axis begins near 0 however long
    // the board was silent or printed text. Times are those of arrival here, not of the board.
    if (!m_started) {
        m_clock.start();
        m_started = true;
    }
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    const int leftOut = m_data.add(seconds, *parsed);
    if (leftOut > 0 && !m_warned) {
        m_warned = true;
        emit tooManySeries(leftOut);
    }
    // Has to follow m_data.add(), which may have added names, and precede the loop, which needs a
    // graph for each of them.
    ensureGraphs();
    const int row = m_data.rows() - 1;
    for (int series = 0; series < m_data.names().size(); ++series) {
        QCPGraph* graph = m_plot->graph(series);
        // A series the line didn't name gets its NaN from m_data, which shows as a gap in the
        // curve.
        graph->addData(seconds, m_data.value(series, row));
    }
    // The graphs keep what shows; everything stays in m_data for the export.
    const int keep = m_points->value();
    // With 1000 points kept, the 1001st line has row 1000: `oldest` is the time of row 1, and
    // removing what lies before it drops row 0 and leaves 1000.
    if (row >= keep) {
        const double oldest = m_data.time(row - keep + 1);
        for (int series = 0; series < m_plot->graphCount(); ++series)
            m_plot->graph(series)->data()->removeBefore(oldest);
    }
    m_dirty = true;
    // Starting a running timer would begin its wait anew, and lines coming faster than the
    // interval would put off drawing again and again.
    if (!m_frame->isActive())
        m_frame->start();
}

void PlotterDock::ensureGraphs() {
    while (m_plot->graphCount() < m_data.names().size()) {
        const int i = m_plot->graphCount();
        QCPGraph* graph = m_plot->addGraph();
        graph->setName(m_data.names().at(i));
        // A one-pixel pen takes the painter's fast path; a wider one is stroked with joins and
        // cost most of a frame in floods.
        graph->setPen(QPen(seriesColors.at(i % seriesColors.size()), 1));
        graph->setAdaptiveSampling(true);
    }
}

void PlotterDock::refillGraphs() {
    const int keep = m_points->value();
    // 5000 rows with 1000 points start at row 4000; with 300 rows the difference is negative and
    // everything is shown.
    const int first = std::max(0, m_data.rows() - keep);
    for (int series = 0; series < m_plot->graphCount(); ++series) {
        QVector<double> times;
        QVector<double> values;
        for (int row = first; row < m_data.rows(); ++row) {
            times << m_data.time(row);
            values << m_data.value(series, row);
        }
        // `true` tells the graph that the times are already sorted, which holds because rows are
        // added in clock order.
        m_plot->graph(series)->setData(times, values, true);
    }
}

void PlotterDock::follow() {
    if (m_data.rows() == 0)
        return;
    const int keep = m_points->value();
    const int first = std::max(0, m_data.rows() - keep);
    const double from = m_data.time(first);
    const double to = m_data.time(m_data.rows() - 1);
    // A single row gives equal ends, and an axis can't take an empty range, so it gets one second
    // of width.
    m_plot->xAxis->setRange(from, to > from ? to : from + 1);
    if (m_autoRange->isChecked()) {
        // Until a series has delivered a range, `range` is 0 to 0; merging that in would pull the
        // axis to zero for values around 1000. getValueRange() reports false for a series without
        // a usable value.
        bool found = false;
        QCPRange range;
        for (int series = 0; series < m_plot->graphCount(); ++series) {
            if (!m_plot->graph(series)->visible())
                continue;
            bool ok = false;
            const QCPRange r = m_plot->graph(series)->getValueRange(ok);
            if (ok)
                range =
                    found ? QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper))
                          : r;
            found = found || ok;
        }
        if (found) {
            // Values from 10 to 30 get a margin of 1 and show as 9 to 31. The minimum keeps the
            // range from being empty for a constant curve.
            const double margin = std::max(1e-9, (range.upper - range.lower) * 0.05);
            m_plot->yAxis->setRange(range.lower - margin, range.upper + margin);
        }
    } else {
        m_plot->yAxis->setRange(m_min->value(), m_max->value());
    }
}

// Sets its own pace from the last replot: 2 ms of drawing is raised to the 16 ms interval, 20 ms
// gives 80 ms, and 100 ms is capped at 250 ms. While paused or hidden m_dirty stays set, so the
// next start of the timer under a visible, running view draws what has gathered.
void PlotterDock::redraw() {
    if (!m_dirty || paused() || !isVisible()) {
        m_frame->stop(); // nothing runs while nothing arrives
        return;
    }
    m_dirty = false;
    // Once the user has zoomed or panned, new points are drawn but the axes stay put.
    if (m_following)
        follow();
    m_plot->replot(QCustomPlot::rpImmediateRefresh);
    // A plot that takes long to draw is drawn less often, so a flood of lines still goes into
    // the terminal at full speed: at most about a quarter of the time goes to drawing.
    m_frame->setInterval(std::clamp(int(m_plot->replotTime() * 4), 16, 250));
}

// Empties data and graphs together so their indexes still match; ensureGraphs() then builds new
// graphs from the next line's names. A half-received line in m_pending is kept. Replotting
// directly empties the view even during a pause.
void PlotterDock::clear() {
    m_data.clear();
    m_plot->clearGraphs();
    m_started = false;
    m_warned = false;
    m_following = true;
    m_plot->replot();
}

bool PlotterDock::saveCsv(const QString& path, QString* error) const {
    QSaveFile out(path);
    const QByteArray csv = m_data.csv();
    // QSaveFile replaces the target in commit(), so a failed or short write leaves an existing
    // file as it was. `error` is written without a null check and must be given.
    if (out.open(QIODevice::WriteOnly) && out.write(csv) == csv.size() && out.commit())
        return true;
    *error = out.errorString();
    return false;
}

bool PlotterDock::savePicture(const QString& path, QString* error) {
    // "x.PDF" counts as PDF too; any other suffix, or none, gives a PNG.
    const bool pdf =
        QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    const bool saved = pdf ? m_plot->savePdf(path) : m_plot->savePng(path);
    if (!saved)
        *error = QStringLiteral("%1 kann nicht geschrieben werden").arg(path);
    return saved;
}
