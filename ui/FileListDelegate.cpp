#include "ui/FileListDelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

#include "ui/FileListView.h"
#include "ui/Skins.h"

namespace {

constexpr int kCheckBoxWidth = 14;  // the drawn box spans left + 2 to left + 14

QRect CheckBoxRect(const QRect& cell) {
  return QRect(QPoint(cell.left() + 2, cell.top() + 2),
               QPoint(cell.left() + kCheckBoxWidth, cell.bottom() - 2));
}

}  // namespace

void TFileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QAbstractItemModel* model = index.model();
  const int lastColumn = model->columnCount(index.parent()) - 1;
  const bool selected = option.state & QStyle::State_Selected;
  // The row has the focus state when the list has the keyboard focus.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const bool focused = selected && view && view->hasFocus();

  // The row's bounds lose one pixel at the left and the right: the first
  // cell at its left, the last at its right.
  QRect cell = option.rect;
  if (index.column() == 0) cell.setLeft(cell.left() + 1);
  if (index.column() == lastColumn) cell.setRight(cell.right() - 1);

  painter->save();
  const QColor rowColour = index.row() % 2 == 0 ? QColor(Qt::white) : OddRowColour(skin_);
  painter->fillRect(option.rect, rowColour);
  if (selected) painter->fillRect(cell, QColor::fromRgb(focused ? kSelectedFocused : kSelected));

  QRect textRect = cell;
  if (index.column() == 0) {
    // The drawn check box: a black frame two pixels wide, and a tick when
    // the row is checked.
    const QRect box = CheckBoxRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(Qt::black, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(box);
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
      const int left = option.rect.left();
      const int top = option.rect.top();
      const QPoint tick[] = {{left + 4, top + 6}, {left + 6, top + 11}, {left + 11, top + 5}};
      painter->drawPolyline(tick, 3);
    }
    textRect.setLeft(option.rect.left() + kCheckBoxWidth + 2);
  }
  textRect.adjust(3, 0, -3, 0);

  const QString mark = index.data(TFileListModel::MarkRole).toString();
  if (!mark.isEmpty()) {
    // A small filled badge with the mark in white, before the text.
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int height = std::min(textRect.height() - 2, boldMetrics.height() + 2);
    const QRect badge(textRect.left(), textRect.center().y() - height / 2,
                      boldMetrics.horizontalAdvance(mark) + 6, height);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgb(kMarkBadge));
    painter->drawRoundedRect(badge, 3, 3);
    painter->setPen(Qt::white);
    painter->setFont(bold);
    painter->drawText(badge, Qt::AlignCenter, mark);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    textRect.setLeft(badge.right() + 4);
  }

  const Qt::Alignment horizontal =
      Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
  const QString text = ElidedText(option.fontMetrics, index, textRect.width());
  painter->setPen(option.palette.color(QPalette::Text));
  painter->setFont(option.font);
  painter->drawText(textRect, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), text);

  if (selected) {
    // The one-pixel frame around the whole row, drawn piece by piece.
    painter->setPen(QPen(QColor::fromRgb(focused ? kFrameFocused : kFrame), 1));
    painter->drawLine(cell.topLeft(), cell.topRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    if (index.column() == 0) painter->drawLine(cell.topLeft(), cell.bottomLeft());
    if (index.column() == lastColumn) painter->drawLine(cell.topRight(), cell.bottomRight());
  }
  painter->restore();
}

QString TFileListDelegate::ElidedText(const QFontMetrics& metrics, const QModelIndex& index, int width) {
  // File names lose their middle: their start and their end ("_(new).flv")
  // tell them apart.
  const Qt::TextElideMode mode =
      index.column() == 0 || index.column() == 3 ? Qt::ElideMiddle : Qt::ElideRight;
  return metrics.elidedText(index.data(Qt::DisplayRole).toString(), mode, width);
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), 18));
  return size;
}

bool TFileListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  // A click on the drawn check box toggles the row's check.
  if (index.column() == 0 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        CheckBoxRect(option.rect).adjusted(-2, -2, 2, 2).contains(mouse->position().toPoint())) {
      const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
  }
  return false;
}
