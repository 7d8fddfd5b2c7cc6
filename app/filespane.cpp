/*
 * Connects the file buttons, double-click and F2 to jobs for the transfer engine, and shows the
 * folder listing that comes back. An action first checks that the line is open, copies the names
 * it needs out of the model and submits a quick operation whose job talks to the Board. Results
 * reach the list and labels through show(), and closing the line empties them through
 * clearBoard(). Actions that change the folder submit a new listing right behind the change, so
 * the pane counts on the engine keeping that order.
 */
#include "app/filespane.h"

#include "app/dialogs.h"
#include "app/mainformui.h"
#include "board/folderdetails.h"
#include "line/line.h"
#include "transfer/boardoperations.h"
#include "transfer/transferengine.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <memory>

FilesPane::FilesPane(const MainFormUi& ui, Line& line, TransferEngine& engine,
                     Dialogs& dialogs, QObject* parent)
    : QObject(parent), ui(ui), m_line(line), m_engine(engine), m_dialogs(dialogs),
      m_model(new BoardEntryModel(QApplication::style()->standardIcon(QStyle::SP_DirIcon), this)) {
    // setModel() also gives the view the selection model that selection() reads.
    ui.filelist->setModel(m_model);
    // Each file's size, right-aligned beside its name.
    ui.filelist->setItemDelegate(new SizeDelegate(ui.filelist));
    connect(ui.btn_listfiles, &QPushButton::clicked, this, &FilesPane::listfiles);
    connect(ui.btn_delfile, &QPushButton::clicked, this, &FilesPane::delfile);
    connect(ui.btn_runfile, &QPushButton::clicked, this, &FilesPane::runfile);
    connect(ui.filelist, &QListView::doubleClicked, this, &FilesPane::enterFolderAt);
    // Buttons and labels tested for null here and below are optional parts of the form; without
    // one, its action or display is simply left out.
    if (ui.btn_dirup)
        connect(ui.btn_dirup, &QPushButton::clicked, this, &FilesPane::goUp);
    if (ui.btn_mkdir)
        connect(ui.btn_mkdir, &QPushButton::clicked, this, &FilesPane::askNewFolder);
    if (ui.btn_rename)
        connect(ui.btn_rename, &QPushButton::clicked, this, &FilesPane::askNewName);
    connect(&line, &Line::closed, this, &FilesPane::clearBoard);
    auto* renameKey = new QShortcut(QKeySequence(Qt::Key_F2), ui.filelist);
    // F2 acts only while the list itself has the focus, so it does nothing in other fields of the
    // window.
    renameKey->setContext(Qt::WidgetShortcut);
    connect(renameKey, &QShortcut::activated, this, &FilesPane::askNewName);
}

QList<BoardEntryItem> FilesPane::selection() const {
    QList<BoardEntryItem> chosen;
    QModelIndexList rows = ui.filelist->selectionModel()->selectedRows();
    // Selected rows arrive in no promised order; sorting gives the order of the list. The entries
    // are returned as copies, so they outlast the next model reset.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows)
        if (const BoardEntryItem* item = m_model->entry(index))
            chosen << *item;
    if (chosen.isEmpty())
        if (const BoardEntryItem* item = m_model->entry(ui.filelist->currentIndex()))
            chosen << *item;
    return chosen;
}

void FilesPane::clearBoard() {
    m_model->setEntries({});
    // An empty folder name means nothing is known to be shown, which keeps boardFoldersChanged()
    // from listing again.
    m_shownFolder.clear();
    if (ui.lbl_boarddir)
        ui.lbl_boarddir->clear();
    if (ui.lbl_freespace)
        ui.lbl_freespace->clear();
}

void FilesPane::boardFoldersChanged(const QStringList& boardFolders) {
    // The match is on the exact path: with "/lib" shown, a change reported for "/lib/sub" alone
    // does not list again.
    if (!m_shownFolder.isEmpty() && boardFolders.contains(m_shownFolder) && m_line.isOpen())
        listfiles();
}

void FilesPane::listfiles() {
    if (!m_line.isOpen())
        return;
    // The first lambda fetches the listing from the board; what it returns is handed to the
    // second, which updates the widgets.
    m_engine.submit(TransferEngine::Operation::returning(
        &TransferEngine::Operation::quick,
        [](Board& board, JobReport& report) { return listFolder(board, report); },
        [this](const FolderListing& listing) { show(listing); }));
}

void FilesPane::show(const FolderListing& listing) {
    // Missing names mean the listing failed, while an empty list of names is a valid result and
    // empties the view.
    if (!listing.names)
        return; // the list stays as it was
    QList<BoardEntryItem> entries;
    for (const QString& name : *listing.names)
        entries << BoardEntryItem{name};
    // Without details the entries keep their defaults, no folder and size -1, stay in the order
    // received, and m_shownFolder keeps its earlier value.
    if (listing.details) {
        for (int i = 0; i < entries.size(); ++i) {
            // Details belong to names by position, so there must be one for each name, and sorting
            // has to wait until both are joined.
            entries[i].folder = listing.details->entries[i].folder;
            entries[i].size = listing.details->entries[i].size;
        }
        sortEntries(entries);
        m_shownFolder = listing.details->folder;
        if (ui.lbl_boarddir)
            ui.lbl_boarddir->setText(listing.details->folder);
        showFreeSpace(listing.details->statvfs);
    } else if (!listing.detailsProblem.isEmpty()) {
        emit log(QStringLiteral("Ordner und Größen nicht lesbar: ") + listing.detailsProblem);
    }
    m_model->setEntries(entries);
}

void FilesPane::showFreeSpace(const std::optional<QStringList>& statvfs) {
    if (!ui.lbl_freespace)
        return;
    // With 1048576 bytes free of 1572864 the label reads "frei: 1,0 MB von 1,5 MB". If no figures
    // can be derived it is cleared, so that an old number doesn't linger.
    if (const std::optional<FreeSpace> space = freeSpaceOf(statvfs))
        ui.lbl_freespace->setText(QStringLiteral("frei: %1 von %2")
                                      .arg(readableSize(space->free), readableSize(space->total)));
    else
        ui.lbl_freespace->clear();
}

void FilesPane::delfile() {
    if (!m_line.isOpen())
        return;
    const QList<BoardEntryItem> chosen = selection();
    if (chosen.isEmpty())
        return;
    // One file goes at once, its reply showing in the terminal; the list follows.
    if (chosen.size() == 1 && !chosen.first().folder) {
        // The job runs later, when the model may hold other entries, so it captures the name by
        // value.
        const QString name = chosen.first().name;
        m_engine.submit(TransferEngine::Operation::quick(
            [name](Board& board, JobReport& report) { removeFile(board, report, name); },
            [this] {
                // The new listing waits for the deletion to finish and is skipped if the board
                // gave no answer.
                if (m_engine.boardAnswered())
                    listfiles();
            }));
        return;
    }
    QStringList names;
    for (const BoardEntryItem& item : chosen)
        names << item.name;
    // Nothing is deleted here; whoever is connected to the signal takes over.
    emit deleteWanted(names);
}

void FilesPane::runfile() {
    if (!m_line.isOpen())
        return;
    // The current entry counts, not the selection, so several selected files still start just one.
    if (const BoardEntryItem* item = m_model->entry(ui.filelist->currentIndex())) {
        const QString name = item->name;
        m_engine.submit(TransferEngine::Operation::quick(
            [name](Board& board, JobReport& report) { runFile(board, report, name); }));
    }
}

void FilesPane::changeFolder(const TransferEngine::Job& job) {
    // The listing is submitted without looking at the job's outcome, so the view is refreshed even
    // after a change that failed.
    m_engine.submit(TransferEngine::Operation::quick(job));
    listfiles();
}

void FilesPane::enterFolderAt(const QModelIndex& index) {
    const BoardEntryItem* item = m_model->entry(index);
    // A double-click on a file ends here; only folders can be entered.
    if (!m_line.isOpen() || !item || !item->folder)
        return;
    const QString name = item->name;
    changeFolder(
        [name](Board& board, JobReport& report) { enterFolder(board, report, name); });
}

void FilesPane::goUp() {
    if (m_line.isOpen())
        changeFolder([](Board& board, JobReport& report) {
            enterFolder(board, report, QStringLiteral(".."));
        });
}

void FilesPane::askNewFolder() {
    if (!m_line.isOpen())
        return;
    m_dialogs.askText(QStringLiteral("Neuer Ordner"),
                      QStringLiteral("Name des neuen Ordners auf dem Board:"), QString(),
                      [this](const QString& name) { makeNewFolder(name); });
}

void FilesPane::makeNewFolder(const QString& name) {
    // The line is checked again because it may have closed while the dialog was open. An empty
    // name is dropped without a message.
    if (m_line.isOpen() && !name.isEmpty())
        changeFolder(
            [name](Board& board, JobReport& report) { makeFolder(board, report, name); });
}

void FilesPane::askNewName() {
    const BoardEntryItem* item = m_model->entry(ui.filelist->currentIndex());
    if (!m_line.isOpen() || !item)
        return;
    // Copied before the dialog opens: a listing that arrives meanwhile would leave `item`
    // dangling.
    const QString from = item->name;
    m_dialogs.askText(QStringLiteral("Umbenennen"), QStringLiteral("Neuer Name für %1:").arg(from),
                      from, [this, from](const QString& to) { renameTo(from, to); });
}

void FilesPane::renameTo(const QString& from, const QString& to) {
    if (!m_line.isOpen() || to == from)
        return;
    // Trimming serves this test only; a name with outer spaces goes to the board as typed.
    if (to.trimmed().isEmpty()) {
        emit log(QStringLiteral("Nicht umbenannt: der neue Name ist leer"));
        return;
    }
    // A slash would make the rename a move, as "lib/a.py" names a place in another folder; "." and
    // ".." stand for folders themselves.
    if (to.contains(QLatin1Char('/')) || to == QLatin1String(".") || to == QLatin1String("..")) {
        emit log(QStringLiteral("Nicht umbenannt: „%1“ ist kein Name im aktuellen Ordner").arg(to));
        return;
    }
    m_engine.submit(
        TransferEngine::Operation::quick([from, to](Board& board, JobReport& report) {
            renameEntry(board, report, from, to);
        }));
    listfiles();
}
