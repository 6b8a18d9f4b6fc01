#pragma once
// Draws the file list's rows: even rows white, odd rows the skin's colour,
// the two fills of a selected row (with and without the focus), its
// one-pixel frame, the drawn check box with its tick, and each column's text
// on one line, cut with an ellipsis, with the column's alignment. The file
// names of Source and Destination File are cut in the middle, so their
// start and their end stay in sight; a cell with a mark (a watermarked row's "W")
// shows it as a badge at the cell's left.
//
// Threads: the user-interface thread.
#include <QStyledItemDelegate>

class TFileListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The skin whose odd-row colour is used (an index outside 0 to 6 gives
  // the neutral grey).
  void SetSkin(int index) { skin_ = index; }
  int Skin() const { return skin_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The text a cell shows in width pixels.
  static QString ElidedText(const QFontMetrics& metrics, const QModelIndex& index, int width);
  static constexpr QRgb kMarkBadge = 0xff2f5fa8;  // the badge of a watermarked row

  static constexpr QRgb kSelectedFocused = 0xffb9ccec;  // RGB(185, 204, 236)
  static constexpr QRgb kSelected = 0xffe5ecf8;         // RGB(229, 236, 248)
  static constexpr QRgb kFrameFocused = 0xff7aa0da;     // RGB(122, 160, 218)
  static constexpr QRgb kFrame = 0xff98b5e2;            // RGB(152, 181, 226)

private:
  int skin_ = 0;
};
