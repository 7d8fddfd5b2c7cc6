#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Python string literals as the board's prompt reads and prints them.

// `text` as a single-quoted literal that the board reads back as exactly `text`. Only printable
// ASCII appears in it: the board's line editor drops bytes above 0x7E typed at its prompt, so
// every other character is written as an escape. Plain ASCII names come out as 'name'.
QString pyStringLiteral(const QString& text);
// pyStringLiteral() of each.
QStringList pyStringLiterals(const QStringList& texts);

// The strings of a printed list of strings, such as `['main.py', "it's.py", 'gr\xf6\xdfe.txt']`,
// in order; both quote styles and raw UTF-8 are accepted. Empty when `line` (surrounding white
// space aside) is no such list.
std::optional<QStringList> parsePyStringList(const QString& line);
