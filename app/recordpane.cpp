/*
 * Connects one button and the board's byte stream to a recorder. A click either ends a running
 * recording or asks for a file, and startRecording() then opens it with the timestamp choice of
 * that moment. The recorder alone knows whether it is recording; the button's label is set after
 * each change.
 */
#include "app/recordpane.h"

#include "app/dialogs.h"
#include "app/mainformui.h"
#include "record/recorder.h"

#include <QCheckBox>
#include <QPushButton>

RecordPane::RecordPane(const MainFormUi& ui, Dialogs& dialogs, QObject* parent)
    : QObject(parent), ui(ui), m_dialogs(dialogs), m_recorder(new Recorder(this)) {
    if (ui.btn_record)
        connect(ui.btn_record, &QPushButton::clicked, this, &RecordPane::toggleRecording);
    // Queued, so stop() runs only after the recorder call that reported the failure has returned,
    // not in the middle of it.
    connect(
        m_recorder, &Recorder::failed, this,
        [this](const QString& reason) {
            m_recorder->stop();
            showRecording(false);
            emit log(QStringLiteral("Aufzeichnung abgebrochen, Schreibfehler: ") + reason);
        },
        Qt::QueuedConnection);
}

void RecordPane::showRecording(bool on) {
    if (ui.btn_record)
        ui.btn_record->setText(on ? QStringLiteral("Aufzeichnung beenden")
                                  : QStringLiteral("Aufzeichnen…"));
}

void RecordPane::stop() {
    m_recorder->stop();
}

void RecordPane::received(const QByteArray& bytes) {
    m_recorder->feed(bytes); // exactly as received
}

void RecordPane::toggleRecording() {
    if (m_recorder->recording()) {
        m_recorder->stop();
        showRecording(false);
        emit log(QStringLiteral("Aufzeichnung beendet"));
        return;
    }
    // The path arrives in the callback; an empty list starts nothing and leaves the label as it
    // was.
    m_dialogs.choosePaths(QStringLiteral("Aufzeichnen"),
                          QStringLiteral("Textdateien (*.txt *.log);;Alle Dateien (*)"),
                          Dialogs::Choice::SaveFile, QString(), [this](const QStringList& paths) {
                              if (!paths.isEmpty())
                                  startRecording(paths.first());
                          });
}

void RecordPane::startRecording(const QString& path) {
    QString error;
    // Read once per start, so ticking the box later doesn't change a running recording. A form
    // without the box records without timestamps.
    const bool timestamps = ui.chk_timestamp && ui.chk_timestamp->isChecked();
    if (!m_recorder->start(path, timestamps, &error)) {
        emit log(QStringLiteral("Aufzeichnung nicht möglich: %1 (%2)").arg(path, error));
        return;
    }
    showRecording(true);
    emit log(QStringLiteral("Aufzeichnung in ") + path);
}
