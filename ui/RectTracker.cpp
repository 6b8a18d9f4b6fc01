/*
 * Moves and resizes the crop rectangle widget itself with the mouse. A press records which edges
 * HitTest says are grabbed, the press point in parent coordinates and the geometry at that moment.
 * Each move applies the offset from the press to that stored geometry, passes the result through
 * Constrained and sets it, emitting MouseMove only when the geometry really changes. Release ends
 * the drag; without a drag, moves only update the cursor.
 */
#include "ui/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(tr("Crop rectangle"));
}

void TRectTracker::SetLimits(const QRect& limits) {
  limits_ = limits;
  // The current geometry is constrained as a move: it shrinks to fit the limits if needed and
  // slides inside.
  setGeometry(Constrained(geometry(), edMove));
}

int TRectTracker::HitTest(const QPoint& p) const {
  // A band 6 pixels wide along each border counts as that border.
  const int grab = kHandle + 1;
  int edges = edNone;
  if (p.x() < grab) edges |= edLeft;
  if (p.x() >= width() - grab) edges |= edRight;
  if (p.y() < grab) edges |= edTop;
  if (p.y() >= height() - grab) edges |= edBottom;
  // Along an edge only the handle in its middle resizes; elsewhere the frame
  // moves.
  const bool midX = std::abs(p.x() - width() / 2) <= grab;
  // For example, in a 100x60 tracker, (3, 30) lies on the left band within 6 pixels of the middle
  // row and resizes the left edge, while (3, 10) is on the band but away from the handle and moves
  // the frame.
  const bool midY = std::abs(p.y() - height() / 2) <= grab;
  const bool corner = ((edges & (edLeft | edRight)) != 0) && ((edges & (edTop | edBottom)) != 0);
  // At a corner both edges resize, wherever the handles are.
  if (corner) return edges;
  if ((edges & (edLeft | edRight)) && midY) return edges;
  if ((edges & (edTop | edBottom)) && midX) return edges;
  // This is also the result when no border band is hit, so a press never yields edNone.
  return edMove;
}

void TRectTracker::UpdateCursor(int edges) {
  switch (edges) {
    case edLeft | edTop:
    case edRight | edBottom:
      setCursor(Qt::SizeFDiagCursor);
      break;
    case edRight | edTop:
    case edLeft | edBottom:
      setCursor(Qt::SizeBDiagCursor);
      break;
    case edLeft:
    case edRight:
      setCursor(Qt::SizeHorCursor);
      break;
    case edTop:
    case edBottom:
      setCursor(Qt::SizeVerCursor);
      break;
    default:
      // Covers edMove and any combination not listed above.
      setCursor(Qt::SizeAllCursor);
      break;
  }
}

// The rectangle as wanted, kept inside the limits and at least kMinSize
// across: a move slides it back in whole, a resize stops the dragged edges.
QRect TRectTracker::Constrained(QRect r, int edges) const {
  // Without valid limits, the wanted rectangle is taken as it is.
  if (!limits_.isValid()) return r;
  if (edges == edMove) {
    r.setWidth(std::min(r.width(), limits_.width()));
    r.setHeight(std::min(r.height(), limits_.height()));
    // For example, with limits 200 wide starting at 0, a 50-wide rectangle at left 180 has its
    // left clamped to 0..150 and ends at 150.
    r.moveLeft(std::clamp(r.left(), limits_.left(), limits_.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), limits_.top(), limits_.bottom() + 1 - r.height()));
    return r;
  }
  // A left edge can go no further right than right + 1 - kMinSize; with right at 59 that is 50,
  // which leaves a width of 10.
  if (edges & edLeft) r.setLeft(std::clamp(r.left(), limits_.left(), r.right() + 1 - kMinSize));
  if (edges & edRight) r.setRight(std::clamp(r.right(), r.left() + kMinSize - 1, limits_.right()));
  if (edges & edTop) r.setTop(std::clamp(r.top(), limits_.top(), r.bottom() + 1 - kMinSize));
  if (edges & edBottom) r.setBottom(std::clamp(r.bottom(), r.top() + kMinSize - 1, limits_.bottom()));
  return r;
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts a drag; other buttons get the default handling.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragEdges_ = HitTest(event->position().toPoint());
  pressParent_ = mapToParent(event->position().toPoint());
  pressGeometry_ = geometry();
  emit MouseDown(event->position().toPoint());
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || dragEdges_ == edNone) {
    UpdateCursor(HitTest(event->position().toPoint()));
    return;
  }
  // Offsets are measured from the press in the parent's coordinates, because the widget's own
  // coordinates shift as it moves. Applying them to pressGeometry_ rather than to the current
  // geometry keeps the frame from drifting.
  const QPoint delta = mapToParent(event->position().toPoint()) - pressParent_;
  QRect wanted = pressGeometry_;
  if (dragEdges_ == edMove) {
    wanted.translate(delta);
  } else {
    if (dragEdges_ & edLeft) wanted.setLeft(pressGeometry_.left() + delta.x());
    if (dragEdges_ & edRight) wanted.setRight(pressGeometry_.right() + delta.x());
    if (dragEdges_ & edTop) wanted.setTop(pressGeometry_.top() + delta.y());
    if (dragEdges_ & edBottom) wanted.setBottom(pressGeometry_.bottom() + delta.y());
  }
  const QRect next = Constrained(wanted, dragEdges_);
  if (next == geometry()) return;
  // The global point is taken before setGeometry, so the emitted position is in the widget's
  // coordinates after the change.
  const QPoint global = event->globalPosition().toPoint();
  setGeometry(next);
  emit MouseMove(mapFromGlobal(global));
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  // Ending the drag makes later moves only update the cursor.
  if (event->button() == Qt::LeftButton) dragEdges_ = edNone;
  QWidget::mouseReleaseEvent(event);
}

void TRectTracker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A solid white frame under a black dashed one gives alternating black and white dashes.
  const QRect frame = rect().adjusted(2, 2, -3, -3);
  QPen pen(Qt::black, 1, Qt::DashLine);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(frame);
  painter.setPen(pen);
  painter.drawRect(frame);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  const int w = width() - 1, h = height() - 1;
  const QPoint points[] = {{0, 0}, {w / 2, 0}, {w, 0}, {0, h / 2}, {w, h / 2}, {0, h}, {w / 2, h}, {w, h}};
  for (const QPoint& p : points) {
    QRect handle(0, 0, kHandle, kHandle);
    handle.moveCenter(p);
    // Handles at the borders are cut to the widget, so each is drawn inside it.
    handle = handle.intersected(rect().adjusted(0, 0, -1, -1));
    painter.drawRect(handle);
  }
}
