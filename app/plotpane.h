#pragma once

#include <QObject>

class Dialogs;
class PlotterDock;
class QMainWindow;
struct MainFormUi;

// The plotter: a dock of the window, hidden until asked for, that draws the numbers the board
// prints.
class PlotPane : public QObject {
    Q_OBJECT
public:
    PlotPane(const MainFormUi& ui, QMainWindow& window, Dialogs& dialogs,
             QObject* parent = nullptr);
    ~PlotPane() override;

    void togglePlotter(bool shown);
    // What the board sent, as text.
    void receivedText(const QString& text);
    // The window closes: the pane says nothing more.
    void stop();

    PlotterDock* plotter() const { return m_plotter; }

signals:
    void log(const QString& line);

private:
    const MainFormUi& ui;
    QMainWindow& m_window;
    Dialogs& m_dialogs;
    PlotterDock* m_plotter;
    bool m_closing = false;
};
