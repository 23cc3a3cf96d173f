#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

namespace obroty {

// Gives every row of a view the same height, whatever its font.
class FixedRowHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit FixedRowHeightDelegate(int rowHeight, QObject* parent = nullptr);

    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int rowHeight) { rowHeight_ = rowHeight; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int rowHeight_;
};

// A list box whose items all have one height in pixels (the item height),
// independent of the list's font.
class ItemListBox : public QListWidget {
    Q_OBJECT

public:
    explicit ItemListBox(QWidget* parent = nullptr);

    int itemHeight() const;
    // Values below 1 are ignored, as a row needs at least one pixel.
    void setItemHeight(int height);

    // The tallest height not above `available` that shows only whole items.
    int integralHeight(int available) const;

private:
    FixedRowHeightDelegate* delegate_;
};

}  // namespace obroty
