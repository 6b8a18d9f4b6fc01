/*
 * Puts a delegate on a format combo box's drop-down that draws a one-pixel line in the palette's
 * Mid colour across the top of row kClassicFormatCount and gives that row 3 more pixels of height.
 * It also adds the same size tooltip to every format from that row on. MarkUnavailableFormats
 * disables those rows whose FormatUnavailableText gives a reason, with the reason in the tooltip.
 */
#include "ui/FormatListSeparator.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include "app/FormatProfiles.h"
#include "app/desktop/FormatAvailability.h"

namespace {

class TFormatListDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The line is drawn after the default painting so it lies on top. save and restore keep the
    // pen from reaching later rows.
    QStyledItemDelegate::paint(painter, option, index);
    if (index.row() != kClassicFormatCount) return;
    painter->save();
    painter->setPen(QPen(option.palette.color(QPalette::Mid), 1));
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The 3 extra pixels leave room for the line.
    if (index.row() == kClassicFormatCount) size.rheight() += 3;
    return size;
  }
};

}  // namespace

void DecorateFormatList(QComboBox* box) {
  // The delegate's parent is the view, so the view owns and deletes it.
  box->view()->setItemDelegate(new TFormatListDelegate(box->view()));
  // The loop covers rows from kClassicFormatCount up to the fewer of the box's items and
  // kFormatCount; later rows are left alone.
  for (int i = kClassicFormatCount; i < box->count() && i < kFormatCount; ++i) {
    box->setItemData(i,
                     QObject::tr("Any size: \"Original\" keeps the source's size and frame rate; "
                                 "Settings offers the others"),
                     Qt::ToolTipRole);
  }
}

void MarkUnavailableFormats(QComboBox* box, const TGlobalObject& global) {
  auto* model = qobject_cast<QStandardItemModel*>(box->model());
  // Returns without change unless the box's model is a QStandardItemModel.
  if (!model) return;
  for (int i = kClassicFormatCount; i < box->count() && i < kFormatCount; ++i) {
    const QString reason = FormatUnavailableText(global, i);
    // An empty reason leaves the row enabled and its tooltip unchanged.
    if (reason.isEmpty()) continue;
    if (QStandardItem* item = model->item(i)) {
      item->setEnabled(false);
      item->setToolTip(QObject::tr("Unavailable: %1").arg(reason));
    }
  }
}
