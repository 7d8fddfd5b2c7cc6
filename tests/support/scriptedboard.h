#pragma once

#include "scriptedprompt.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

// What a ScriptedBoard holds and how it behaves, apart from its prompt: a copy can be read at
// leisure.
struct ScriptedBoardState {
    // The file last renamed into place, and its content.
    QString name;
    QByteArray file;
    // Every file and folder on the board.
    QMap<QString, QByteArray> files;
    QSet<QString> folders;
    bool open = false;
    QString opened;     // the name of the open file
    QByteArray helpers; // the tag of the helpers defined (zv), until a soft reset
    int chunks = 0;
    int refuseChunk = 0; // 1-based: this chunk gets a continuation prompt
    int failChunk = 0;   // 1-based: this chunk raises an OSError
    int silentChunk = 0; // 1-based: this chunk is echoed, and no prompt follows
    bool refuseOpen = false;
    QByteArray statAnswer; // replaces the answer about an upload's temporary file when set
    bool hashlib = true;
    bool wrongHash = false;
    QSet<QString> unmakeable;   // folders zm() can't make
    QByteArray failRename;      // zr() raises this when set
    bool deflate = false;       // has the deflate module (zu() unpacks)
    QByteArray unpackError;     // zu() raises this when set
    bool unpackWrongly = false; // zu() gets one byte wrong
    bool packs = true;          // with deflate: zc() packs (false: raises, as read-only builds)
    // The answer to the listing ("import os", "os.listdir()"); the question for the board's
    // folders gets the root folder.
    QByteArray listing = "[]";
    // The board's current folder, as os.getcwd() tells it.
    QString cwd = "/";
};

// A MicroPython prompt for uploads and listings: it keeps the files that w() writes under their
// names, and answers the transfer's helpers (zi state and hash, zm, zr, zu, zc, zw, zd),
// downloads and removals.
class ScriptedBoard : public ScriptedPrompt, public ScriptedBoardState {
public:
    ScriptedBoard();

    static QByteArray error(const QByteArray& exception) {
        return "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n" +
               exception + "\r\n";
    }

protected:
    // The helpers leave their tags.
    QByteArray ranPaste(const QByteArray& lines) override;
    // A soft reset takes every definition with it.
    void softReset() override { helpers.clear(); }

private:
    QByteArray state(const QString& path) const;
};
