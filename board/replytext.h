#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A reply of the board as text, or nothing when its bytes aren't valid UTF-8 (a byte-order
// mark is kept as a character).
std::optional<QString> strictUtf8(const QByteArray& bytes);
