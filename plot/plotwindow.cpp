#include "app/mainform.h"
#include "plot/plotterdock.h"
#include "record/recorder.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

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
                    if (!paths.isEmpty())
                        QTimer::singleShot(0, this,
                                           [this, paths] { startrecording(paths.first()); });
                });
}

void MainForm::startrecording(const QString& path) {
    QString error;
    const bool timestamps = ui.chk_timestamp && ui.chk_timestamp->isChecked();
    if (!m_recorder->start(path, timestamps, &error)) {
        addlog(QStringLiteral("Aufzeichnung nicht möglich: %1 (%2)").arg(path, error));
        return;
    }
    if (ui.btn_record)
        ui.btn_record->setText(QStringLiteral("Aufzeichnung beenden"));
    addlog(QStringLiteral("Aufzeichnung in ") + path);
}
