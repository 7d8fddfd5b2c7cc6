/*
 * Connects the plot pane and the recorder to the main window's buttons and log. setUpPlotter() and
 * setUpRecorder() create the two objects the other methods use, so they have to run first. Saving
 * a CSV or a picture asks for a path and reports the outcome in the log. The record button leads
 * to recordprepare(), which ends a running recording or asks for a file and passes it on to
 * startrecording().
 */
#include "app/mainform.h"
#include "plot/plotdata.h"
#include "plot/plotterdock.h"
#include "record/recorder.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

void MainForm::setUpPlotter() {
    // The plot pane beside the terminal, hidden until asked for; it can be detached.
    m_plotter = new PlotterDock(this);
    addDockWidget(Qt::RightDockWidgetArea, m_plotter);
    m_plotter->hide();
    if (ui.btn_plotter)
        connect(ui.btn_plotter, &QPushButton::toggled, this, &MainForm::toggleplotter);
    // isHidden() is true only when the pane itself was hidden, so a pane behind another tab keeps
    // its button checked. The setChecked() here and toggleplotter() don't chase each other:
    // toggled is emitted only when the state really changes.
    connect(m_plotter, &QDockWidget::visibilityChanged, this, [this](bool) {
        if (ui.btn_plotter && !m_closing)
            ui.btn_plotter->setChecked(!m_plotter->isHidden());
    });
    connect(m_plotter, &PlotterDock::tooManySeries, this, [this](int leftOut) {
        addlog(QStringLiteral("Plotter: mehr als %1 Reihen, %2 nicht gezeigt")
                   .arg(PlotData::maxSeries)
                   .arg(leftOut));
    });
    connect(m_plotter, &PlotterDock::csvWanted, this, [this] {
        choosePaths(
            QStringLiteral("CSV speichern"), QStringLiteral("CSV-Dateien (*.csv)"),
            Choice::SaveFile, QStringLiteral("messwerte.csv"), [this](const QStringList& p) {
                // An empty list of paths saves nothing and logs nothing.
                QString error;
                if (!p.isEmpty() && !m_plotter->saveCsv(p.first(), &error))
                    addlog(QStringLiteral("CSV nicht gespeichert: %1 (%2)").arg(p.first(), error));
                else if (!p.isEmpty())
                    addlog(QStringLiteral("CSV gespeichert: ") + p.first());
            });
    });
    connect(m_plotter, &PlotterDock::pictureWanted, this, [this] {
        choosePaths(QStringLiteral("Bild speichern"),
                    QStringLiteral("PNG-Bilder (*.png);;PDF-Dokumente (*.pdf)"), Choice::SaveFile,
                    QStringLiteral("plot.png"), [this](const QStringList& p) {
                        QString error;
                        if (!p.isEmpty() && !m_plotter->savePicture(p.first(), &error))
                            addlog(QStringLiteral("Bild nicht gespeichert: ") + error);
                        else if (!p.isEmpty())
                            addlog(QStringLiteral("Bild gespeichert: ") + p.first());
                    });
    });
}

void MainForm::setUpRecorder() {
    // Recording what the board sends.
    m_recorder = new Recorder(this);
    if (ui.btn_record)
        connect(ui.btn_record, &QPushButton::clicked, this, &MainForm::recordprepare);
    // Runs on the window's thread, not on the writer's that emits the signal: stop() joins the
    // writer, which would then wait for itself. Until this stop(), recording() is still true,
    // though nothing more is written.
    connect(
        m_recorder, &Recorder::failed, this,
        [this](const QString& reason) {
            m_recorder->stop();
            if (ui.btn_record)
                ui.btn_record->setText(QStringLiteral("Aufzeichnen…"));
            addlog(QStringLiteral("Aufzeichnung abgebrochen, Schreibfehler: ") + reason);
        },
        Qt::QueuedConnection);
}

void MainForm::toggleplotter(bool shown) {
    m_plotter->setVisible(shown);
    if (ui.btn_plotter)
        ui.btn_plotter->setChecked(shown);
}

void MainForm::recordprepare() {
    if (m_recorder->recording()) {
        m_recorder->stop();
        if (ui.btn_record)
            ui.btn_record->setText(QStringLiteral("Aufzeichnen…"));
        addlog(QStringLiteral("Aufzeichnung beendet"));
        return;
    }
    choosePaths(QStringLiteral("Aufzeichnen"),
                QStringLiteral("Textdateien (*.txt *.log);;Alle Dateien (*)"), Choice::SaveFile,
                QString(), [this](const QStringList& paths) {
                    // The paths are copied because the list may be gone when the start runs, in a
                    // later pass of the event loop.
                    if (!paths.isEmpty())
                        QTimer::singleShot(0, this,
                                           [this, paths] { startrecording(paths.first()); });
                });
}

void MainForm::startrecording(const QString& path) {
    QString error;
    const bool timestamps = ui.chk_timestamp && ui.chk_timestamp->isChecked();
    // On failure the button keeps its text and recording() stays false, so the next click asks for
    // a path again.
    if (!m_recorder->start(path, timestamps, &error)) {
        addlog(QStringLiteral("Aufzeichnung nicht möglich: %1 (%2)").arg(path, error));
        return;
    }
    if (ui.btn_record)
        ui.btn_record->setText(QStringLiteral("Aufzeichnung beenden"));
    addlog(QStringLiteral("Aufzeichnung in ") + path);
}
