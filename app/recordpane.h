#pragma once

#include <QObject>

class Dialogs;
class Recorder;
struct MainFormUi;

// Recording everything the board sends into a file, exactly as received ("Aufzeichnen…").
class RecordPane : public QObject {
    Q_OBJECT
public:
    RecordPane(const MainFormUi& ui, Dialogs& dialogs, QObject* parent = nullptr);

    // Chooses a file and records into it, or ends the recording.
    void toggleRecording();
    void startRecording(const QString& path);
    // What the board sent, exactly as received.
    void received(const QByteArray& bytes);
    // Ends the recording (the window closes).
    void stop();

    Recorder* recorder() const { return m_recorder; }

signals:
    void log(const QString& line);

private:
    void showRecording(bool on);

    const MainFormUi& ui;
    Dialogs& m_dialogs;
    Recorder* m_recorder;
};
