/*
 * Each row's height comes from a delegate whose size hint keeps the style's width but replaces the
 * height with one fixed value. Uniform item sizes let the view measure one row and use it for
 * every row.
 */
#include "dialogs/item_list_box.h"

#include <algorithm>

namespace obroty {

FixedRowHeightDelegate::FixedRowHeightDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

QSize FixedRowHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight_);
    return size;
}

ItemListBox::ItemListBox(QWidget* parent)
    : QListWidget(parent), delegate_(new FixedRowHeightDelegate(16, this)) {
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
}

int ItemListBox::itemHeight() const {
    return delegate_->rowHeight();
}

void ItemListBox::setItemHeight(int height) {
    if (height < 1 || height == delegate_->rowHeight()) {
        return;
    }
    delegate_->setRowHeight(height);
    // Uniform item sizes are cached by the view: make it measure again.
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    doItemsLayout();
}

int ItemListBox::integralHeight(int available) const {
    const int frame = 2 * frameWidth();
    // For example, with 100 available, a frame of 2 and rows of 16, this fits 98 / 16 = 6 rows and
    // returns 98. When less than the frame is available the result is the frame alone, which is
    // more than available.
    const int rows = std::max(0, (available - frame) / itemHeight());
    return rows * itemHeight() + frame;
}

}  // namespace obroty
