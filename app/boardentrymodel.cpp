/*
 * Turns a folder listing into what the file list draws: it orders entries, holds them in a flat Qt
 * model, formats sizes and paints them beside the names. setEntries() keeps the order it is given,
 * so sorting comes before it. Views read through data(), which lets entry() check the index;
 * SizeDelegate asks for SizeRole and passes the number to readableSize().
 */
#include "app/boardentrymodel.h"

#include <QCollator>
#include <QLocale>
#include <QPainter>
#include <algorithm>

QString readableSize(qint64 bytes) {
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes < 1024)
        return german.toString(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return german.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" kB");
    // 1024 * 1024 * 1024 is 2^30 and still fits an int; a larger unit with one more factor would
    // need a 64-bit constant. 1536 bytes stop one step earlier and give "1,5 kB".
    if (bytes < 1024 * 1024 * 1024)
        return german.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return german.toString(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" GB");
}

void sortEntries(QList<BoardEntryItem>& entries) {
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as whole numbers, so "log2.txt" comes before "log10.txt".
    collator.setNumericMode(true);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const BoardEntryItem& a, const BoardEntryItem& b) {
                         if (a.folder != b.folder)
                             return a.folder;
                         const int order = collator.compare(a.name, b.name);
                         // Names that differ only in case still get one fixed order.
                         return order != 0 ? order < 0 : a.name < b.name;
                     });
}

BoardEntryModel::BoardEntryModel(const QIcon& folderIcon, QObject* parent)
    : QAbstractListModel(parent), m_folderIcon(folderIcon) {}

void BoardEntryModel::setEntries(const QList<BoardEntryItem>& entries) {
    // The reset drops the views' selection and current index; pointers got from entry() must not
    // be used past this point.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

const BoardEntryItem* BoardEntryModel::entry(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.row() >= m_entries.size())
        return nullptr;
    return &m_entries[index.row()];
}

int BoardEntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant BoardEntryModel::data(const QModelIndex& index, int role) const {
    const BoardEntryItem* item = entry(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->name;
    case Qt::DecorationRole:
        return item->folder ? QVariant(m_folderIcon) : QVariant();
    case FolderRole:
        return item->folder;
    case SizeRole:
        // An empty file has size 0 and shows "0 B"; an unknown size (-1) or a folder gives an
        // invalid value, for which the delegate draws nothing.
        return !item->folder && item->size >= 0 ? QVariant(item->size) : QVariant();
    default:
        return QVariant();
    }
}

void SizeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // The base class paints first because it fills the background, which would otherwise cover the
    // size.
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant size = index.data(BoardEntryModel::SizeRole);
    if (!size.isValid())
        return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect room = option.rect.adjusted(0, 0, -6, 0);
    painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter, readableSize(size.toLongLong()));
    painter->restore();
}
