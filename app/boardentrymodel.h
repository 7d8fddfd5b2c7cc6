#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

// One entry of the board's current folder, as the file list shows it.
struct BoardEntryItem {
    QString name;
    bool folder = false;
    qint64 size = -1; // -1: not known
};

// Folders first, then files; names compared case-insensitively, umlauts with their base
// letters, numbers by value.
void sortEntries(QList<BoardEntryItem>& entries);

// A size as people read it: "512 B", "1,2 kB", "3,4 MB", "1,9 GB" (German decimal comma).
QString readableSize(qint64 bytes);

// The entries of the board's current folder after the last listing. An entry's display text
// is its exact name; folders carry a folder icon; a file's size is in SizeRole.
class BoardEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int FolderRole = Qt::UserRole + 1; // bool
    static constexpr int SizeRole = Qt::UserRole + 2;   // qint64, files with a known size only

    explicit BoardEntryModel(const QIcon& folderIcon, QObject* parent = nullptr);

    void setEntries(const QList<BoardEntryItem>& entries);
    const QList<BoardEntryItem>& entries() const { return m_entries; }
    const BoardEntryItem* entry(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<BoardEntryItem> m_entries;
    QIcon m_folderIcon;
};

// Draws the entry as usual and its size, where it has one, at the right.
class SizeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
