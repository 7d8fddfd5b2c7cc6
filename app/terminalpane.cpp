#include "app/terminalpane.h"

#include "app/mainformui.h"
#include "app/terminalinput.h"
#include "board/replytext.h"
#include "line/line.h"
#include "terminal/framepacer.h"
#include "terminal/terminalwriter.h"
#include "text/utf8decoder.h"
#include "transfer/transferengine.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

TerminalPane::TerminalPane(const MainFormUi& ui, Line& line, TransferEngine& engine,
                           QString& lineending, QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_lineending(lineending),
      m_writer(std::make_unique<TerminalWriter>(ui.terminal)),
      m_decoder(std::make_unique<Utf8Decoder>()),
      m_pacer(new FramePacer([this] { showQueued(); }, this)),
      m_input(new TerminalInput(
          ui, line, engine,
          [this] { return this->ui.terminal->cursorRect(m_writer->boardCursor()); }, this)) {
    // Board output lines up in columns only in a fixed-width font, whatever the form names.
    if (!QFontInfo(ui.terminal->font()).fixedPitch())
        ui.terminal->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Room for 60 characters of a board's line, whatever size the window is dragged to.
    ui.terminal->setMinimumWidth(ui.terminal->fontMetrics().horizontalAdvance(QString(60, 'x')) +
                                 ui.terminal->verticalScrollBar()->sizeHint().width() +
                                 2 * ui.terminal->frameWidth() +
                                 2 * int(ui.terminal->document()->documentMargin()));

    connect(&line, &Line::received, this, &TerminalPane::showReceived);
    connect(&engine, &TransferEngine::shown, this, &TerminalPane::showDuringWork);
    connect(&engine, &TransferEngine::settled, this, &TerminalPane::workSettled);
    // A fresh decoder per connection: nothing half-decoded from an earlier session leaks in,
    // nor a sequence half read or colours set.
    connect(&line, &Line::opened, this, [this] {
        m_fold.reset();
        m_decoder = std::make_unique<Utf8Decoder>();
        m_writer->startOver();
    });
    connect(m_input, &TerminalInput::log, this, &TerminalPane::addlog);
    connect(&line, &Line::sendFailed, this,
            [this] { addlog(QStringLiteral("Senden fehlgeschlagen!")); });

    connect(ui.btn_send, &QPushButton::clicked, this, &TerminalPane::senddata);
    connect(ui.btn_terminaldel, &QPushButton::clicked, this, &TerminalPane::delterm);
    connect(ui.btn_historydel, &QPushButton::clicked, this, &TerminalPane::delhistory);
    connect(ui.history, &QListWidget::itemSelectionChanged, this,
            &TerminalPane::history_itemSelectionChanged);
    ui.ed_senddata->installEventFilter(this);
    connect(ui.rad_crlf, &QRadioButton::clicked, this, &TerminalPane::changelineending);
    connect(ui.rad_lf, &QRadioButton::clicked, this, &TerminalPane::changelineending);
    connect(ui.rad_none, &QRadioButton::clicked, this, &TerminalPane::changelineending);
    connect(ui.btn_ctrlc, &QPushButton::clicked, this, &TerminalPane::sendctrlc);
}

TerminalPane::~TerminalPane() = default;

void TerminalPane::addlog(const QString& msg) {
    m_writer->write(msg + QStringLiteral("\r\n"));
    m_input->updateCursor();
}

void TerminalPane::delterm() {
    m_writer->clear();
    m_input->updateCursor();
}

void TerminalPane::showReceived(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    emit received(bytes);
    show(bytes);
}

void TerminalPane::showDuringWork(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // The recorder keeps every byte; the view folds the prompts.
    emit received(bytes);
    show(m_fold.fold(bytes, m_writer->lineText()));
}

void TerminalPane::workSettled(bool atPrompt) {
    show(m_fold.finish(atPrompt, m_writer->lineText()));
}

void TerminalPane::show(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // The decoder keeps an incomplete character for the next read and shows bytes that can't
    // be decoded as U+FFFD, so no output is lost to a bad byte or a read boundary.
    // Every read is decoded into the same string, which allocates only for a longer read.
    m_decoder->decode(bytes, m_read);
    m_writer->queue(m_read);
    emit receivedText(m_read);
    m_pacer->queued(m_writer->queueTooLarge());
}

void TerminalPane::flush() {
    m_pacer->showNow();
}

void TerminalPane::showQueued() {
    m_writer->flush();
    m_input->updateCursor();
}

void TerminalPane::senddata() {
    const QString text = ui.ed_senddata->text();
    if (!text.isEmpty())
        ui.history->addItem(text);
    const QByteArray bytes = (text + m_lineending).toUtf8();
    if (m_line.isOpen())
        send(bytes);
    else
        addlog(QStringLiteral("Port nicht geöffnet!"));
    ui.ed_senddata->clear();
}

void TerminalPane::keyRelEvent(QKeyEvent* event) {
    // Only the main Return key sends, on release; the keypad's Enter does not.
    if (event->key() == Qt::Key_Return)
        senddata();
}

bool TerminalPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.ed_senddata && event->type() == QEvent::KeyRelease) {
        keyRelEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TerminalPane::changelineending() {
    if (ui.rad_crlf->isChecked())
        m_lineending = QStringLiteral("\r\n");
    if (ui.rad_lf->isChecked())
        m_lineending = QStringLiteral("\n");
    if (ui.rad_none->isChecked())
        m_lineending = QString();
}

void TerminalPane::history_itemSelectionChanged() {
    // While the list is being cleared the current entry is already deselected; the input then
    // keeps what the user typed.
    QListWidgetItem* item = ui.history->currentItem();
    if (item && item->isSelected())
        ui.ed_senddata->setText(item->text());
}

void TerminalPane::delhistory() {
    ui.history->clear();
}

void TerminalPane::sendctrlc() {
    if (m_line.isOpen())
        send(QByteArray(1, '\x03'));
}

void TerminalPane::send(const QByteArray& bytes) {
    const Line::Sent sent = m_line.send(bytes);
    if (sent == Line::Sent::Failed || sent == Line::Sent::Lost)
        addlog(QStringLiteral("Senden fehlgeschlagen!"));
}
