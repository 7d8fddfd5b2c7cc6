#include "board/replytext.h"

#include <QRegularExpression>

namespace {

const char* const primaryPrompt = ">>> ";

// How many bytes at the end of `text` begin a prompt without ending it (">", ">>", ">>>").
int promptStartAtEnd(const QByteArray& text) {
    const QByteArray prompt(primaryPrompt);
    for (int length = int(prompt.size()) - 1; length > 0; --length)
        if (text.endsWith(prompt.left(length)))
            return length;
    return 0;
}

// Whether `bytes` is one line break: CR LF, as a board ends its lines, behind a pseudo-terminal
// CR CR LF, or LF alone.
bool onlyLineBreak(const QByteArray& bytes) {
    int i = 0;
    while (i < bytes.size() && bytes.at(i) == '\r')
        ++i;
    return i + 1 == bytes.size() && bytes.at(i) == '\n';
}

} // namespace

BoardPrompt promptAtEnd(const QByteArray& reply, int lines) {
    BoardPrompt prompt = BoardPrompt::None;
    int start = -1;
    if (reply.endsWith(primaryPrompt)) {
        prompt = BoardPrompt::Primary;
        start = reply.size() - 4;
    } else if (reply.endsWith("=== ")) {
        prompt = BoardPrompt::Paste;
        start = reply.size() - 4;
    } else if (reply.endsWith(' ')) {
        // The continuation prompt is followed by the indentation the board suggests.
        int i = reply.size();
        while (i > 0 && reply.at(i - 1) == ' ')
            --i;
        if (i >= 3 && reply.mid(i - 3, 3) == "..." && i < reply.size()) {
            prompt = BoardPrompt::Continuation;
            start = i - 3;
        }
    }
    if (prompt == BoardPrompt::None)
        return prompt;
    // Counted from the prompt backwards, so a long reply costs no more than a short one.
    int found = 0;
    for (int i = start - 1; i >= 0 && found < lines; --i)
        found += reply.at(i) == '\n' ? 1 : 0;
    return found >= lines ? prompt : BoardPrompt::None;
}

QByteArray afterHiddenWork(const QByteArray& bytes, const QString& lineShown) {
    const QByteArray prompt(primaryPrompt);
    QByteArray shown;
    shown.reserve(bytes.size());
    int i = 0;
    bool atPrompt = false;
    // The view shows the start of a prompt that these bytes finish: it is a prompt all the same.
    const int begun = promptStartAtEnd(lineShown.right(3).toUtf8());
    if (begun > 0 && bytes.startsWith(prompt.mid(begun))) {
        shown += prompt.mid(begun);
        i = int(prompt.size()) - begun;
        atPrompt = true;
    } else {
        QString rest = lineShown;
        while (rest.endsWith(QLatin1String(primaryPrompt)))
            rest.chop(prompt.size());
        atPrompt = !lineShown.isEmpty() && rest.isEmpty();
    }
    while (i < bytes.size()) {
        const int at = bytes.indexOf(prompt, i);
        const int end = at < 0 ? int(bytes.size()) : at;
        // A line that holds nothing but a prompt is followed by nothing but another prompt
        // (Ctrl-C at an idle prompt): the view stays at the one it shows.
        if (atPrompt && at > i && onlyLineBreak(bytes.mid(i, at - i))) {
            i = at + int(prompt.size());
            continue;
        }
        if (end > i) {
            shown.append(bytes.constData() + i, end - i);
            atPrompt = false;
        }
        if (at < 0)
            break;
        if (!atPrompt)
            shown += prompt;
        atPrompt = true;
        i = at + int(prompt.size());
    }
    return shown;
}

namespace {

// How many bytes at the end of `bytes` may begin the prompt output ends with: prompts, the
// start of one, and the line break before them (or a line break alone, whose prompt may be
// in the next read).
int promptTailLength(const QByteArray& bytes) {
    const QByteArray prompt(primaryPrompt);
    int i = int(bytes.size()) - promptStartAtEnd(bytes);
    while (i >= prompt.size() && bytes.mid(i - int(prompt.size()), int(prompt.size())) == prompt)
        i -= int(prompt.size());
    if (i > 0 && bytes.at(i - 1) == '\n')
        --i;
    while (i > 0 && bytes.at(i - 1) == '\r')
        --i;
    return int(bytes.size()) - i;
}

// Whether the view's line is nothing but prompts.
bool onlyPrompts(const QString& line) {
    QString rest = line;
    while (rest.endsWith(QLatin1String(primaryPrompt)))
        rest.chop(int(qstrlen(primaryPrompt)));
    return !line.isEmpty() && rest.isEmpty();
}

} // namespace

QByteArray PromptFold::fold(const QByteArray& bytes, const QString& lineShown) {
    QByteArray whole = m_held + bytes;
    const int tail = promptTailLength(whole);
    m_held = whole.right(tail);
    whole.chop(tail);
    return afterHiddenWork(whole, lineShown);
}

QByteArray PromptFold::finish(bool atPrompt, const QString& lineShown) {
    QByteArray held;
    held.swap(m_held);
    if (!atPrompt)
        return held;
    // The start of a prompt that never became one was output after all.
    QByteArray shown;
    QString line = lineShown;
    if (!held.contains(primaryPrompt)) {
        shown = held;
        const int lineEnd = int(held.lastIndexOf('\n'));
        line = lineEnd >= 0 ? QString::fromUtf8(held.mid(lineEnd + 1)) : line + QString::fromUtf8(held);
    }
    if (onlyPrompts(line))
        return shown;
    return shown + (line.isEmpty() ? QByteArray(primaryPrompt) : "\r\n" + QByteArray(primaryPrompt));
}

QStringList replyOutput(const QString& reply) {
    QStringList lines = reply.split(QLatin1Char('\n'));
    lines.removeFirst(); // the echo
    if (!lines.isEmpty())
        lines.removeLast(); // the prompt, or a line still being printed
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

std::optional<QString> replyError(const QString& reply) {
    return errorInOutput(replyOutput(reply));
}

std::optional<QString> errorInOutput(const QStringList& output) {
    static const QRegularExpression exceptionLine(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*(Error|Exception|Interrupt|Exit)(:.*)?$"));
    std::optional<QString> error;
    for (const QString& line : output) {
        if (line == QLatin1String("Traceback (most recent call last):") && !error)
            error = line;
        else if (exceptionLine.match(line).hasMatch())
            error = line;
    }
    return error;
}
