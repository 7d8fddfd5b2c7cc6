#include "terminal/keymap.h"

namespace {

KeyAction send(const QByteArray& bytes) {
    return {KeyAction::Kind::Send, bytes};
}

bool printable(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

// The keys whose bytes don't depend on the keyboard's layout.
QByteArray keyBytes(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "\r";
    case Qt::Key_Backspace:
        return "\x7f";
    case Qt::Key_Tab:
        return "\t";
    case Qt::Key_Escape:
        return "\x1b";
    case Qt::Key_Up:
        return "\x1b[A";
    case Qt::Key_Down:
        return "\x1b[B";
    case Qt::Key_Right:
        return "\x1b[C";
    case Qt::Key_Left:
        return "\x1b[D";
    case Qt::Key_Home:
        return "\x1b[H";
    case Qt::Key_End:
        return "\x1b[F";
    case Qt::Key_Delete:
        return "\x1b[3~";
    default:
        return QByteArray();
    }
}

} // namespace

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                    bool hasSelection, KeyboardKind keyboard) {
    // The keypad flag tells where a key is, not what it means (a Mac sets it on the arrows).
    modifiers &= ~Qt::KeypadModifier;
    const bool mac = keyboard == KeyboardKind::Mac;
    const Qt::KeyboardModifier control = mac ? Qt::MetaModifier : Qt::ControlModifier;
    // Copy and paste: Ctrl (Command on a Mac) with C or V.
    const Qt::KeyboardModifiers shortcut = modifiers & ~Qt::ShiftModifier;
    if (shortcut == Qt::ControlModifier && key == Qt::Key_C &&
        (mac || hasSelection || modifiers & Qt::ShiftModifier))
        return {KeyAction::Kind::Copy, QByteArray()};
    if ((shortcut == Qt::ControlModifier && key == Qt::Key_V) ||
        (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert))
        return {KeyAction::Kind::Paste, QByteArray()};

    if ((modifiers & ~Qt::ShiftModifier) == control && key >= Qt::Key_A && key <= Qt::Key_Z)
        return send(QByteArray(1, char(key - Qt::Key_A + 1)));

    if ((modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
        const QByteArray bytes = keyBytes(key);
        if (!bytes.isEmpty())
            return send(bytes);
    }
    // Text, unless it comes with a shortcut key: Ctrl, Command or Meta alone is no character, but
    // Ctrl with Alt is AltGr on Windows, which types @ { [ on a German keyboard.
    const bool shortcutHeld = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    if (printable(text) && (!shortcutHeld || modifiers & Qt::AltModifier))
        return send(text.toUtf8());
    return {};
}
