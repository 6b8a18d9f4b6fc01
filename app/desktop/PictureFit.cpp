/*
 * Computes the aspect-kept target inside a box and draws the picture there with smooth scaling,
 * then puts the painter's earlier hint back.
 */
#include "app/desktop/PictureFit.h"

#include <QPainter>
#include <cmath>

namespace {

// Rounds to the nearest integer, halves to the even neighbour; independent of
// the floating-point rounding mode the process runs with.
int RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  if (fraction > 0.5) return static_cast<int>(lower) + 1;
  if (fraction < 0.5) return static_cast<int>(lower);
  const int even = static_cast<int>(lower);
  // Exact halves go to the even neighbour: 2.5 gives 2, and 3.5 gives 4.
  return even % 2 == 0 ? even : even + 1;
}

}  // namespace

QRect FitRect(const QSize& picture, const QRect& box) {
  if (picture.width() <= 0 || picture.height() <= 0 || box.width() <= 0 || box.height() <= 0) return box;
  const double a = static_cast<double>(picture.width()) / box.width();
  const double b = static_cast<double>(picture.height()) / box.height();
  if (a >= b) {
    // For example, a 1920x1080 picture in a 400x300 box gives a = 4.8 and b = 3.6, so a >= b; the
    // scaled height is 1080 / 4.8 = 225, and c = (300 - 225) / 2 = 37.5 rounds to 38, giving a
    // 400x224 target.
    const int c = RoundHalfEven((box.height() - picture.height() / a) / 2.0);
    return box.adjusted(0, c, 0, -c);
  }
  const int c = RoundHalfEven((box.width() - picture.width() / b) / 2.0);
  return box.adjusted(c, 0, -c, 0);
}

void DrawFitted(QPainter& painter, const QImage& picture, const QRect& box) {
  if (picture.isNull() || picture.width() * picture.height() == 0) return;
  const QRect target = FitRect(picture.size(), box);
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, picture);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}
