/*
 * Converts between strings and Python literals: one way writes a quoted literal, the other reads a
 * printed list of strings. Both work on UCS-4 code points rather than UTF-16 units, so a character
 * beyond U+FFFF is one element and one escape. The list reader carries one position through its
 * helpers, and the first thing that doesn't fit rejects the whole line instead of giving a partial
 * list.
 */
#include "board/pyliteral.h"

namespace {

QString hexEscape(char kind, char32_t code, int digits) {
    return QStringLiteral("\\") + QLatin1Char(kind) +
           QStringLiteral("%1").arg(uint(code), digits, 16, QLatin1Char('0'));
}

// Reads a quoted string starting at text[pos] (the opening quote); on success moves pos past
// the closing quote.
std::optional<QString> readString(const QVector<uint>& text, int& pos) {
    const uint quote = text[pos];
    if (quote != '\'' && quote != '"')
        return std::nullopt;
    QString result;
    auto append = [&](uint code) {
        const char32_t c = code;
        result.append(QString::fromUcs4(&c, 1));
    };
    for (int i = pos + 1; i < text.size(); ++i) {
        const uint c = text[i];
        if (c == quote) {
            pos = i + 1;
            return result;
        }
        if (c != '\\') {
            append(c);
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const uint e = text[i];
        int digits = 0;
        switch (e) {
        case '\\':
        case '\'':
        case '"':
            append(e);
            break;
        case 'n':
            append('\n');
            break;
        case 'r':
            append('\r');
            break;
        case 't':
            append('\t');
            break;
        case 'a':
            append('\a');
            break;
        case 'b':
            append('\b');
            break;
        case 'f':
            append('\f');
            break;
        case 'v':
            append('\v');
            break;
        case '0':
            append(0);
            break;
        case 'x':
            digits = 2;
            break;
        case 'u':
            digits = 4;
            break;
        case 'U':
            digits = 8;
            break;
        default:
            return std::nullopt;
        }
        if (digits == 0)
            continue;
        if (i + digits >= text.size())
            return std::nullopt;
        QString hex;
        // A code point outside ASCII becomes '?', which fails the hex conversion. Cut to 16 bits
        // instead, U+10031 would turn into 0x0031, the digit 1.
        for (int k = 1; k <= digits; ++k)
            hex.append(QChar(char16_t(text[i + k] < 0x80 ? text[i + k] : '?')));
        bool ok = false;
        const uint code = hex.toUInt(&ok, 16);
        if (!ok || code > 0x10FFFF)
            return std::nullopt;
        append(code);
        // i now rests on the last digit, and the loop's own ++i steps past it.
        i += digits;
    }
    return std::nullopt;
}

void skipBlanks(const QVector<uint>& text, int& pos) {
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
}

} // namespace

QString pyStringLiteral(const QString& text) {
    QString out = QStringLiteral("'");
    for (const uint code : text.toUcs4()) {
        switch (code) {
        case '\\':
            out += QStringLiteral("\\\\");
            continue;
        case '\'':
            out += QStringLiteral("\\'");
            continue;
        case '\n':
            out += QStringLiteral("\\n");
            continue;
        case '\r':
            out += QStringLiteral("\\r");
            continue;
        case '\t':
            out += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        // 0x7F fails this test and comes out as \x7f, like the control characters not named above.
        if (code >= 0x20 && code < 0x7f)
            out += QChar(char16_t(code));
        else if (code < 0x100)
            out += hexEscape('x', code, 2);
        else if (code < 0x10000)
            out += hexEscape('u', code, 4);
        else
            out += hexEscape('U', code, 8);
    }
    return out + QLatin1Char('\'');
}

std::optional<QStringList> parsePyStringList(const QString& line) {
    const QVector<uint> text = line.trimmed().toUcs4();
    if (text.size() < 2 || text.first() != '[' || text.last() != ']')
        return std::nullopt;
    QStringList names;
    int pos = 1;
    skipBlanks(text, pos);
    // The closing bracket is the last element and neither helper moves pos past it, so text[pos]
    // stays in range below. An empty list succeeds with no names, unlike a malformed line.
    if (pos == text.size() - 1)
        return names;
    for (;;) {
        std::optional<QString> name = readString(text, pos);
        if (!name)
            return std::nullopt;
        names << *name;
        skipBlanks(text, pos);
        if (pos == text.size() - 1)
            return names;
        if (text[pos] != ',')
            return std::nullopt;
        // Another string must follow a comma: in ['a',] readString() meets the bracket and the
        // line is rejected.
        ++pos;
        skipBlanks(text, pos);
    }
}

QStringList pyStringLiterals(const QStringList& texts) {
    QStringList literals;
    for (const QString& text : texts)
        literals << pyStringLiteral(text);
    return literals;
}
