#pragma once

#include <QObject>

class Dialogs;
class PlotterDock;
class QMainWindow;
class Recorder;
struct MainFormUi;

// The plotter (a dock of the window, hidden until asked for) and the recording of everything
// the board sends.
class PlotPane : public QObject {
    Q_OBJECT
public:
    PlotPane(const MainFormUi& ui, QMainWindow& window, Dialogs& dialogs,
             QObject* parent = nullptr);
    ~PlotPane() override;

    void toggleplotter(bool shown);
    // Chooses a file and records into it, or ends the recording.
    void recordprepare();
    void startrecording(const QString& path);
    // What the board sent, exactly as received / as text.
    void received(const QByteArray& bytes);
    void receivedText(const QString& text);
    // Ends the recording (the window closes).
    void stop();

    PlotterDock* plotter() const { return m_plotter; }
    Recorder* recorder() const { return m_recorder; }

signals:
    void log(const QString& line);

private:
    const MainFormUi& ui;
    QMainWindow& m_window;
    Dialogs& m_dialogs;
    PlotterDock* m_plotter;
    Recorder* m_recorder;
    bool m_closing = false;
};
