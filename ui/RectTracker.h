#pragma once
// A rectangle the user moves and resizes with the mouse over a picture: a
// dashed frame with grab handles at its corners and edge midpoints. Dragging
// inside moves it, dragging a handle moves that edge or corner. It never
// leaves its limits (a rectangle in the parent's coordinates) and never
// becomes narrower or lower than kMinSize.
//
// Threads: the user-interface thread.
#include <QRect>
#include <QWidget>

class TRectTracker : public QWidget {
  Q_OBJECT
public:
  static constexpr int kMinSize = 10;
  static constexpr int kHandle = 5;

  explicit TRectTracker(QWidget* parent = nullptr);

  // The area the rectangle stays in, in the parent's coordinates; the
  // rectangle is moved inside when it lies outside.
  void SetLimits(const QRect& limits);
  QRect Limits() const { return limits_; }
  // Its bounds inset by 2 pixels on each side.
  QRect InnerRect() const { return geometry().adjusted(2, 2, -2, -2); }

signals:
  // The left button went down on the rectangle (position in its own
  // coordinates).
  void MouseDown(const QPoint& position);
  // The rectangle moved or resized itself under the mouse (position in its
  // own coordinates, after the change).
  void MouseMove(const QPoint& position);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  enum TEdge { edNone = 0, edLeft = 1, edTop = 2, edRight = 4, edBottom = 8, edMove = 16 };
  int HitTest(const QPoint& position) const;
  void UpdateCursor(int edges);
  QRect Constrained(QRect wanted, int edges) const;

  QRect limits_;
  int dragEdges_ = edNone;
  QPoint pressParent_;
  QRect pressGeometry_;
};
