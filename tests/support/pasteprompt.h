#pragma once

#include "scriptedprompt.h"

// A prompt with paste mode, echoing what it takes as MicroPython does: a paste prints
// `pasteOutput` when it runs, a soft reset the board's banner. With `answersCtrlE` off it is a
// board running a program, which doesn't take Ctrl-E as paste mode.
struct PastePrompt : ScriptedPrompt {
    PastePrompt() { resetText = "MPY: soft reboot\r\nMicroPython v1.29.0 on 2026-08-25; fake\r\n"; }
};
