#pragma once

#include <QObject>

class TransferEngine;
struct MainFormUi;

// What waits while a transfer runs, the window's one rule: the terminal and the history stay
// readable and scrollable, "Abbrechen" is there to stop it, and every control that would talk
// to the board (or change the port under it) waits until the last transfer has ended. The
// panes need not check again: a control that waits can't be used, and board work asked for by
// other ways (a watched folder's round, an editor's save) waits its turn in the engine.
class TransferPolicy : public QObject {
    Q_OBJECT
public:
    TransferPolicy(const MainFormUi& ui, TransferEngine& engine, QObject* parent = nullptr);

private:
    void apply(bool transferring);

    const MainFormUi& ui;
};
