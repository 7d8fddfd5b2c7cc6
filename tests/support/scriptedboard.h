#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

// Just enough of a MicroPython prompt for uploads and listings: it echoes each line and ends each
// reply with its prompt, keeps paste mode, keeps the files that w() writes under their names,
// and answers the transfer's helpers (zi state and hash, zm, zr, zu, zw, zd) and removals.
struct ScriptedBoard {
    // The file last renamed into place, and its content.
    QString name;
    QByteArray file;
    // Every file and folder on the board.
    QMap<QString, QByteArray> files;
    QSet<QString> folders;
    bool open = false;
    QString opened; // the name of the open file
    bool paste = false;
    QByteArray pasted;  // what the current paste holds so far
    QByteArray helpers; // the tag of the helpers defined (zv), until a soft reset
    int chunks = 0;
    int refuseChunk = 0; // 1-based: this chunk gets a continuation prompt
    int failChunk = 0;   // 1-based: this chunk raises an OSError
    bool refuseOpen = false;
    QByteArray statAnswer; // replaces the answer about an upload's temporary file when set
    bool hashlib = true;
    bool wrongHash = false;
    bool prompts = true;        // false: echoes and answers, but never prints a prompt
    QSet<QString> unmakeable;   // folders zm() can't make
    QByteArray failRename;      // zr() raises this when set
    bool deflate = false;       // has the deflate module (zu() unpacks)
    QByteArray unpackError;     // zu() raises this when set
    bool unpackWrongly = false; // zu() gets one byte wrong
    bool packs = true;          // with deflate: zc() packs (false: raises, as read-only builds)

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
    // The board's current folder, as os.getcwd() tells it.
    QString cwd = "/";

    QByteArray answer(QByteArray line);

private:
    QByteArray state(const QString& path) const;
};
