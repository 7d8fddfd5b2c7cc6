#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

// What a key pressed in the terminal view means: bytes for the board, as a terminal sends them
// (what MicroPython's line editor reads), or copying and pasting in the view.
struct KeyAction {
    enum class Kind { Nothing, Send, Copy, Paste };
    Kind kind = Kind::Nothing;
    QByteArray bytes; // what to send

    bool operator==(const KeyAction& o) const { return kind == o.kind && bytes == o.bytes; }
};

// The keyboards the keys are read for. On a Mac, Qt's Control is the Command key, which is for
// shortcuts; the Control key that sends Ctrl-A to Ctrl-Z comes as Qt's Meta.
enum class KeyboardKind { Standard, Mac };

#ifdef Q_OS_MACOS
constexpr KeyboardKind nativeKeyboard = KeyboardKind::Mac;
#else
constexpr KeyboardKind nativeKeyboard = KeyboardKind::Standard;
#endif

// `key`, `modifiers` and `text` as a QKeyEvent has them; for an input method's commit string,
// key 0 and no modifiers. `hasSelection`: text is selected in the view, so Ctrl+C copies it
// instead of interrupting the board.
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                    bool hasSelection, KeyboardKind keyboard = nativeKeyboard);
