#pragma once

#include <QString>
#include <QStyledItemDelegate>
#include <optional>

class QListWidget;

// How the board's file list shows what it knows beyond the names: folders first, then files,
// each in the order a German reader expects; each file's size right-aligned in its row. An
// entry's text stays its exact name.

// Item data: the entry is a folder (bool), the file's size in bytes (qint64).
constexpr int folderRole = Qt::UserRole + 1;
constexpr int sizeRole = Qt::UserRole + 2;

// A size as people read it: "512 B", "1,2 kB", "3,4 MB", "1,9 GB" (German decimal comma).
QString readableSize(qint64 bytes);

// Folders first, then files; names compared case-insensitively, umlauts with their base
// letters, numbers by value.
void sortEntries(QListWidget* list);

// Draws the entry as usual and its size, where it has one, at the right.
class SizeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
