#include "app/plotpane.h"

#include "app/dialogs.h"
#include "app/mainformui.h"
#include "plot/plotdata.h"
#include "plot/plotterdock.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// The height the plot pane gets below the terminal where the screen has it.
constexpr int preferredPlotHeight = 360;

} // namespace

PlotPane::PlotPane(const MainFormUi& ui, QMainWindow& window, Dialogs& dialogs, QObject* parent)
    : QObject(parent), ui(ui), m_window(window), m_dialogs(dialogs),
      m_plotter(new PlotterDock(&window)) {
    // The plot pane below the terminal and the board's files, hidden until asked for; it can be
    // detached. Below, a plot gets the window's width for its time axis and takes no width
    // from the terminal or the controls beside it.
    window.addDockWidget(Qt::BottomDockWidgetArea, m_plotter);
    m_plotter->hide();
    if (ui.btn_plotter)
        connect(ui.btn_plotter, &QPushButton::toggled, this, &PlotPane::togglePlotter);
    connect(m_plotter, &QDockWidget::visibilityChanged, this, [this](bool) {
        if (this->ui.btn_plotter && !m_closing)
            this->ui.btn_plotter->setChecked(!m_plotter->isHidden());
    });
    connect(m_plotter, &PlotterDock::tooManySeries, this, [this](int leftOut) {
        emit log(QStringLiteral("Plotter: mehr als %1 Reihen, %2 nicht gezeigt")
                     .arg(PlotData::maxSeries)
                     .arg(leftOut));
    });
    connect(m_plotter, &PlotterDock::csvWanted, this, [this] {
        m_dialogs.choosePaths(
            QStringLiteral("CSV speichern"), QStringLiteral("CSV-Dateien (*.csv)"),
            Dialogs::Choice::SaveFile, QStringLiteral("messwerte.csv"),
            [this](const QStringList& p) {
                QString error;
                if (p.isEmpty())
                    return;
                if (!m_plotter->saveCsv(p.first(), &error))
                    emit log(
                        QStringLiteral("CSV nicht gespeichert: %1 (%2)").arg(p.first(), error));
                else
                    emit log(QStringLiteral("CSV gespeichert: ") + p.first());
            });
    });
    connect(m_plotter, &PlotterDock::pictureWanted, this, [this] {
        m_dialogs.choosePaths(QStringLiteral("Bild speichern"),
                              QStringLiteral("PNG-Bilder (*.png);;PDF-Dokumente (*.pdf)"),
                              Dialogs::Choice::SaveFile, QStringLiteral("plot.png"),
                              [this](const QStringList& p) {
                                  QString error;
                                  if (p.isEmpty())
                                      return;
                                  if (!m_plotter->savePicture(p.first(), &error))
                                      emit log(QStringLiteral("Bild nicht gespeichert: ") + error);
                                  else
                                      emit log(QStringLiteral("Bild gespeichert: ") + p.first());
                              });
    });
}

PlotPane::~PlotPane() {
    // The pane hides as the window goes; by then there is no window to tell.
    m_closing = true;
    m_plotter->disconnect(this);
}

void PlotPane::stop() {
    m_closing = true;
}

void PlotPane::receivedText(const QString& text) {
    // Hidden, the plotter parses nothing: it costs nothing then.
    if (!m_plotter->isHidden())
        m_plotter->feed(text);
}

void PlotPane::togglePlotter(bool shown) {
    // Below the terminal where the screen has the height for both (the window grows within
    // the screen to give the curves room), else a window of its own: the window never grows
    // beyond the screen, and nothing in it is squeezed.
    int plotHeight = 0;
    if (shown && !m_plotter->isVisible() && !m_plotter->isFloating()) {
        const QScreen* screen = m_window.screen();
        const int frame = m_window.frameGeometry().height() - m_window.height();
        const int available = screen ? screen->availableGeometry().height() - frame : INT_MAX;
        const int rest = m_window.centralWidget()->minimumSizeHint().height();
        if (rest + m_plotter->minimumSizeHint().height() > available) {
            m_plotter->setFloating(true);
        } else {
            plotHeight = std::min(preferredPlotHeight, available - rest);
            const int wanted = rest + plotHeight;
            if (m_window.height() < wanted && !m_window.isMaximized() && !m_window.isFullScreen())
                m_window.resize(m_window.width(), wanted);
        }
    }
    m_plotter->setVisible(shown);
    if (ui.btn_plotter)
        ui.btn_plotter->setChecked(shown);
    // Once the window has laid the pane out.
    if (plotHeight > 0)
        QTimer::singleShot(0, this, [this, plotHeight] {
            m_window.resizeDocks({m_plotter}, {plotHeight}, Qt::Vertical);
        });
}
