#pragma once

#include <QByteArray>
#include <QString>

// Just enough of a MicroPython prompt for uploads and listings: it echoes each line and ends each
// reply with its prompt, keeps paste mode, keeps the file that w() writes, and answers os.stat and
// the SHA-256 of the file.
struct ScriptedBoard {
    QString name;
    QByteArray file;
    bool open = false;
    bool paste = false;
    int chunks = 0;
    int refuseChunk = 0; // 1-based: this chunk gets a continuation prompt
    int failChunk = 0;   // 1-based: this chunk raises an OSError
    bool refuseOpen = false;
    QByteArray statAnswer; // replaces the true size when set
    bool hashlib = true;
    bool wrongHash = false;
    bool prompts = true; // false: echoes and answers, but never prints a prompt

    static QByteArray error(const QByteArray& exception) {
        return "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n" +
               exception + "\r\n";
    }
    QByteArray prompted(const QByteArray& reply, const char* prompt = ">>> ") const {
        return prompts ? reply + prompt : reply;
    }

    // Also answers the listing ("import os", "os.listdir()") with `listing`, and the question
    // for the board's folders with the root folder.
    QByteArray listing = "[]";

    QByteArray answer(QByteArray line);
};
