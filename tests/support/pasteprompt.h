#pragma once

#include <QByteArray>

// A prompt with paste mode, echoing what it takes as MicroPython does: Ctrl-E enters paste mode
// (unless `answersCtrlE` is off, as for a board running a program), each line is echoed with
// "=== ", Ctrl-D runs what was pasted (printing `output`), Ctrl-C leaves paste mode or gives a
// fresh prompt, Ctrl-D at the prompt soft-resets.
struct PastePrompt {
    bool paste = false;
    bool answersCtrlE = true;
    QByteArray output;

    QByteArray answer(const QByteArray& line) {
        if (line == "\x05") {
            if (!answersCtrlE)
                return QByteArray();
            paste = true;
            return "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ";
        }
        if (line == "\x04" && paste) {
            paste = false;
            return "\r\n" + output + ">>> ";
        }
        if (line == "\x04")
            return "MPY: soft reboot\r\nMicroPython v1.29.0 on 2026-08-25; fake\r\n>>> ";
        if (line == "\x03") {
            paste = false;
            return "\r\n>>> ";
        }
        return line + (paste ? "\r\n=== " : "\r\n>>> ");
    }
};
