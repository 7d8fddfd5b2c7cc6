#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Python string literals as the tests' scripted boards read and print them. The tests' own,
// apart from the program's reader and writer (board/pyliteral.h), so that a fault in those
// can't hide by being made twice.
namespace TestLiteral {

// `text` as MicroPython's repr() prints it: in single quotes, or in double quotes when it holds
// a single quote and no double one; backslash, that quote, \n, \r and \t escaped, other control
// characters as \xNN, everything else as it is (UTF-8).
QByteArray write(const QString& text);
// "[" + write() of each, parted by ", " + "]", as print() shows a list of strings.
QByteArray writeList(const QStringList& texts);
// The text of one literal (white space around it aside): single or double quotes, the escapes
// \\ \' \" \n \r \t \xNN \uNNNN \UNNNNNNNN, UTF-8 as it is. Empty when it is no such literal.
std::optional<QString> read(const QByteArray& literal);
// The texts of a list of such literals, "[" ... "]" with commas between. Empty when it is
// no such list.
std::optional<QStringList> readList(const QByteArray& list);

} // namespace TestLiteral
