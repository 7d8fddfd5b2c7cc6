#include "cli/programoutput.h"

#include "board/replytext.h"

#include <QStringList>

namespace {

const QByteArray prompt = ">>> ";
// Enough of the output's end for a traceback's last lines.
constexpr int tailKept = 4096;

// The longest end of `bytes` that begins `whole` (and isn't all of it).
int partialAtEnd(const QByteArray& bytes, const QByteArray& whole) {
    for (int length = int(std::min(bytes.size(), whole.size() - 1)); length > 0; --length)
        if (bytes.endsWith(whole.left(length)))
            return length;
    return 0;
}

} // namespace

QByteArray ProgramOutput::feed(const QByteArray& bytes) {
    if (m_ended)
        return QByteArray();
    m_held += bytes;
    if (!m_started) {
        // The line break the board answers Ctrl-D with.
        if (m_held.size() < 2 && QByteArray("\r\n").startsWith(m_held))
            return QByteArray();
        if (m_held.startsWith("\r\n"))
            m_held.remove(0, 2);
        m_started = true;
    }
    QByteArray now;
    if (m_held.endsWith(prompt)) {
        m_ended = true;
        now = m_held.left(m_held.size() - prompt.size());
        m_held.clear();
    } else {
        // A prompt may be under way; a CR may be the start of a CR LF.
        int keep = partialAtEnd(m_held, prompt);
        if (m_held.size() > keep && m_held.at(m_held.size() - keep - 1) == '\r')
            ++keep;
        now = m_held.left(m_held.size() - keep);
        m_held.remove(0, now.size());
    }
    now.replace("\r\n", "\n");
    m_tail += now;
    if (m_tail.size() > tailKept)
        m_tail.remove(0, m_tail.size() - tailKept);
    return now;
}

QByteArray ProgramOutput::rest() {
    QByteArray rest = m_held;
    m_held.clear();
    m_tail += rest;
    return rest;
}

std::optional<QString> ProgramOutput::endingTraceback() const {
    QStringList lines = QString::fromUtf8(m_tail).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const int start = int(lines.lastIndexOf(QStringLiteral("Traceback (most recent call last):")));
    if (start < 0 || lines.isEmpty())
        return std::nullopt;
    // The exception line closes it, with nothing printed after.
    const std::optional<QString> exception = errorInOutput({lines.last()});
    if (!exception || lines.size() - start < 2)
        return std::nullopt;
    return exception;
}
