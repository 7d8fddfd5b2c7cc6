#include "testliteral.h"

namespace TestLiteral {
namespace {

// Reads the literal at text[at]: its content, with `at` moved past it.
std::optional<QString> readAt(const QString& text, int& at) {
    if (at >= text.size() || (text[at] != '\'' && text[at] != '"'))
        return std::nullopt;
    const QChar quote = text[at++];
    QString out;
    while (at < text.size()) {
        const QChar c = text[at++];
        if (c == quote)
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size())
            return std::nullopt;
        const QChar e = text[at++];
        int digits = 0;
        switch (e.unicode()) {
        case '\\':
        case '\'':
        case '"':
            out += e;
            continue;
        case 'n':
            out += '\n';
            continue;
        case 'r':
            out += '\r';
            continue;
        case 't':
            out += '\t';
            continue;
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
        bool ok = false;
        const uint code = text.mid(at, digits).toUInt(&ok, 16);
        if (!ok || text.mid(at, digits).size() != digits || code > 0x10ffff)
            return std::nullopt;
        at += digits;
        const char32_t character = char32_t(code);
        out += QString::fromUcs4(&character, 1);
    }
    return std::nullopt; // never closed
}

void skipBlanks(const QString& text, int& at) {
    while (at < text.size() && text[at].isSpace())
        ++at;
}

} // namespace

QByteArray write(const QString& text) {
    const QChar quote = text.contains('\'') && !text.contains('"') ? '"' : '\'';
    QString out = quote;
    for (const QChar c : text) {
        if (c == '\\' || c == quote)
            out += QString('\\') + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            out += c; // a surrogate pair goes on whole, one half after the other
    }
    return (out + quote).toUtf8();
}

QByteArray writeList(const QStringList& texts) {
    QByteArray out = "[";
    for (const QString& text : texts)
        out += (out.size() > 1 ? ", " : "") + write(text);
    return out + "]";
}

std::optional<QString> read(const QByteArray& literal) {
    const QString text = QString::fromUtf8(literal);
    int at = 0;
    skipBlanks(text, at);
    std::optional<QString> content = readAt(text, at);
    skipBlanks(text, at);
    return at == text.size() ? content : std::nullopt;
}

std::optional<QStringList> readList(const QByteArray& list) {
    const QString text = QString::fromUtf8(list);
    int at = 0;
    skipBlanks(text, at);
    if (at >= text.size() || text[at++] != '[')
        return std::nullopt;
    QStringList out;
    skipBlanks(text, at);
    if (at < text.size() && text[at] == ']') {
        ++at;
    } else {
        for (;;) {
            skipBlanks(text, at);
            const std::optional<QString> item = readAt(text, at);
            if (!item)
                return std::nullopt;
            out << *item;
            skipBlanks(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks(text, at);
    if (at != text.size())
        return std::nullopt;
    return out;
}

} // namespace TestLiteral
