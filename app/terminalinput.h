#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class Line;
class TransferEngine;
struct MainFormUi;

// The terminal view as the board's keyboard and screen: keys pressed in the view go to the
// board as a terminal sends them (nothing is echoed here, the board's echo shows what it took),
// text pasted into the view or the input line is typed (one line) or run in the board's paste
// mode (several), and a cursor stands where the board's cursor is while the view has the focus.
class TerminalInput : public QObject {
    Q_OBJECT
public:
    // `boardCursorRect` tells where the board's cursor is in the view's viewport.
    TerminalInput(const MainFormUi& ui, Line& line, TransferEngine& engine,
                  std::function<QRect()> boardCursorRect, QObject* parent = nullptr);

    // Text pasted: one line is typed as it stands; several run as a block in paste mode.
    void paste(const QString& text);
    // The board's cursor may have moved.
    void updateCursor();

signals:
    void log(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyPressed(class QKeyEvent* event);
    void send(const QByteArray& bytes);
    // The input line took text with line breaks (pasted or dropped): it runs as a block.
    void inputLineChanged(const QString& text);

    const MainFormUi& ui;
    Line& m_line;
    TransferEngine& m_engine;
    std::function<QRect()> m_boardCursorRect;
    QWidget* m_cursor;
    QObject* m_viewport;
    bool m_refusedThisTransfer = false;
    bool m_toldLost = false; // the lost device was reported since it went
};
