#include "app/terminalinput.h"

#include "app/mainformui.h"
#include "line/line.h"
#include "terminal/keymap.h"
#include "transfer/boardoperations.h"
#include "board/pastemode.h"
#include "transfer/transferengine.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

// The lines of pasted text, without the line breaks that end it.
QStringList pastedLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

TerminalInput::TerminalInput(const MainFormUi& ui, Line& line, TransferEngine& engine,
                             std::function<QRect()> boardCursorRect, QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_engine(engine),
      m_boardCursorRect(std::move(boardCursorRect)),
      m_cursor(new QWidget(ui.terminal->viewport())) {
    QPlainTextEdit* view = ui.terminal;
    view->setFocusPolicy(Qt::StrongFocus);
    // Read-only, yet an input method's text goes to the board.
    view->setAttribute(Qt::WA_InputMethodEnabled, true);
    view->installEventFilter(this);
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TerminalInput::updateCursor);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TerminalInput::updateCursor);

    // A block of the text's colour, half see-through so the character under it still reads;
    // clicks and selections go through it to the view.
    m_cursor->setObjectName(QStringLiteral("boardCursor"));
    m_cursor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cursor->setAutoFillBackground(true);
    QPalette palette = m_cursor->palette();
    QColor colour = view->palette().color(QPalette::Text);
    colour.setAlpha(110);
    palette.setColor(QPalette::Window, colour);
    m_cursor->setPalette(palette);
    m_cursor->hide();

    connect(ui.ed_senddata, &QLineEdit::textChanged, this, &TerminalInput::inputLineChanged);
    connect(&engine, &TransferEngine::started, this, [this](bool transfer) {
        if (transfer)
            m_refusedThisTransfer = false;
    });
    connect(&line, &Line::opened, this, [this] { m_toldLost = false; });
}

bool TerminalInput::eventFilter(QObject* watched, QEvent* event) {
    QPlainTextEdit* view = ui.terminal;
    if (watched == view) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPressed(static_cast<QKeyEvent*>(event));
        case QEvent::ShortcutOverride: {
            // Keys the board reads aren't shortcuts while the view has the focus.
            auto* key = static_cast<QKeyEvent*>(event);
            if (keyAction(key->key(), key->modifiers(), key->text(),
                          view->textCursor().hasSelection())
                    .kind != KeyAction::Kind::Nothing)
                event->accept();
            return false;
        }
        case QEvent::InputMethod: {
            const QString text = static_cast<QInputMethodEvent*>(event)->commitString();
            if (!text.isEmpty())
                send(text.toUtf8());
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            updateCursor();
            break;
        default:
            break;
        }
    } else if (watched == m_viewport && event->type() == QEvent::Resize) {
        // (Compared by address: while the window goes, the view may be half destroyed.)
        updateCursor();
    }
    return QObject::eventFilter(watched, event);
}

bool TerminalInput::keyPressed(QKeyEvent* event) {
    QPlainTextEdit* view = ui.terminal;
    const KeyAction action = keyAction(event->key(), event->modifiers(), event->text(),
                                       view->textCursor().hasSelection());
    switch (action.kind) {
    case KeyAction::Kind::Send:
        send(action.bytes);
        return true;
    case KeyAction::Kind::Copy:
        view->copy();
        return true;
    case KeyAction::Kind::Paste:
        paste(QApplication::clipboard()->text());
        return true;
    case KeyAction::Kind::Nothing:
        return false; // paging and the like stay the view's
    }
    return false;
}

void TerminalInput::send(const QByteArray& bytes) {
    if (!m_line.isOpen())
        return;
    // Keys never mix with a transfer's lines; a short piece of board work only delays them.
    if (m_engine.transferRunning()) {
        if (!m_refusedThisTransfer)
            emit log(QStringLiteral("Tasten gehen erst nach der Übertragung an das Board"));
        m_refusedThisTransfer = true;
        return;
    }
    const Line::Sent sent = m_line.send(bytes);
    if (sent == Line::Sent::Failed) {
        emit log(QStringLiteral("Senden fehlgeschlagen!"));
    } else if (sent == Line::Sent::Lost && !m_toldLost) {
        // One line for the whole time the device is gone, not one per key.
        m_toldLost = true;
        emit log(QStringLiteral("Senden fehlgeschlagen! Das Gerät ist nicht mehr erreichbar; "
                                "Tasten gehen erst wieder an das Board, wenn es zurück ist."));
    }
}

void TerminalInput::paste(const QString& text) {
    if (text.isEmpty() || !m_line.isOpen())
        return;
    const QStringList lines = pastedLines(text);
    if (lines.size() == 1) {
        send(lines.first().toUtf8()); // typed, as if by hand: no Return
        return;
    }
    if (m_engine.transferRunning()) {
        emit log(QStringLiteral("Nicht eingefügt: eine Übertragung läuft"));
        return;
    }
    QString why;
    const std::optional<QByteArray> bytes =
        pasteBytes(lines.join(QLatin1Char('\n')).toUtf8(), &why);
    if (!bytes) {
        emit log(QStringLiteral("Nicht eingefügt: der Text %1").arg(why));
        return;
    }
    const QByteArray block = *bytes;
    // The board's echo of the pasted lines shows as it comes, and their output after it.
    m_engine.submit(TransferEngine::Operation::run(
        [block](Board& board, JobReport& report) { runPasted(board, report, block, true); }));
}

void TerminalInput::inputLineChanged(const QString& text) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return;
    // One line, perhaps with its line end, stays in the line; several run as a block.
    const QStringList lines = pastedLines(text);
    const QSignalBlocker quiet(ui.ed_senddata);
    if (lines.size() == 1) {
        ui.ed_senddata->setText(lines.first());
        return;
    }
    ui.ed_senddata->clear();
    paste(text);
}

void TerminalInput::updateCursor() {
    QPlainTextEdit* view = ui.terminal;
    if (!view->hasFocus()) {
        m_cursor->hide();
        return;
    }
    QRect at = m_boardCursorRect();
    at.setWidth(std::max(2, view->fontMetrics().horizontalAdvance(QLatin1Char('x'))));
    m_cursor->setGeometry(at);
    m_cursor->show();
}
