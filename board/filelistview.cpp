/*
 * Formats byte counts, orders the list's entries and paints sizes into its rows. The parts meet in
 * the item data: sortEntries() reads folderRole, while SizeDelegate::paint() reads sizeRole and
 * passes it through readableSize(). folderRole must be set before sorting, since an entry without
 * it counts as a file; one without sizeRole shows no size.
 */
#include "board/filelistview.h"

#include <QCollator>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <algorithm>

QString readableSize(qint64 bytes) {
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes < 1024)
        return german.toString(bytes) + QStringLiteral(" B");
    // 1536 bytes give 1536 / 1024 = 1.5, shown as "1,5 kB".
    if (bytes < 1024 * 1024)
        return german.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" kB");
    if (bytes < 1024 * 1024 * 1024)
        return german.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return german.toString(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" GB");
}

void sortEntries(QListWidget* list) {
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    QList<QListWidgetItem*> items;
    // takeItem() hands the item over to the caller, so nothing else owns it until addItem() gives
    // it back below; its data and icon travel along.
    while (list->count() > 0)
        items << list->takeItem(0);
    std::stable_sort(items.begin(), items.end(), [&](QListWidgetItem* a, QListWidgetItem* b) {
        const bool folderA = a->data(folderRole).toBool();
        const bool folderB = b->data(folderRole).toBool();
        if (folderA != folderB)
            return folderA;
        const int order = collator.compare(a->text(), b->text());
        // Names that differ only in case still get one fixed order.
        return order != 0 ? order < 0 : a->text() < b->text();
    });
    for (QListWidgetItem* item : items)
        list->addItem(item);
}

void SizeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // The base class goes first, so that the size lies on top of the row's background and
    // selection.
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant size = index.data(sizeRole);
    if (!size.isValid())
        return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect room = option.rect.adjusted(0, 0, -6, 0);
    painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter, readableSize(size.toLongLong()));
    painter->restore();
}
