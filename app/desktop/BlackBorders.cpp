/*
 * Measures black borders line by line from each edge of one picture, then reduces the borders of
 * several pictures to the sides they agree on.
 */
#include "app/desktop/BlackBorders.h"

#include <algorithm>

namespace {

constexpr int kMeanLimit = 24;
constexpr int kPixelLimit = 64;

// Integer weighted luma in 0..255: white (255, 255, 255) gives 255000 / 1000 = 255.
int Luma(QRgb pixel) {
  return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

// Whether the count pixels from (x, y) stepping by (dx, dy) are black.
bool BlackLine(const QImage& image, int x, int y, int dx, int dy, int count) {
  long sum = 0;
  for (int i = 0; i < count; ++i, x += dx, y += dy) {
    const int luma = Luma(image.pixel(x, y));
    if (luma > kPixelLimit) return false;
    sum += luma;
  }
  // The mean test without division: a 1920-pixel row passes when its luma sum is at most 24 × 1920
  // = 46080.
  return sum <= static_cast<long>(kMeanLimit) * count;
}

}  // namespace

std::optional<QMargins> FindBlackBorders(const QImage& source) {
  if (source.isNull() || source.width() <= 0 || source.height() <= 0) return std::nullopt;
  // One pixel format, so pixel() reads colours the same way for any source.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const int width = image.width();
  const int height = image.height();
  int top = 0;
  while (top < height && BlackLine(image, 0, top, 1, 0, width)) ++top;
  if (top == height) return std::nullopt;
  int bottom = 0;
  while (BlackLine(image, 0, height - 1 - bottom, 1, 0, width)) ++bottom;
  const int rows = height - top - bottom;
  int left = 0;
  while (left < width && BlackLine(image, left, top, 0, 1, rows)) ++left;
  int right = 0;
  while (right < width - left && BlackLine(image, width - 1 - right, top, 0, 1, rows)) ++right;
  return QMargins(left, top, right, bottom);
}

TAgreedBorders AgreeBorders(const QVector<QMargins>& found, int tolerance) {
  TAgreedBorders agreed;
  if (found.isEmpty()) return agreed;
  auto side = [&](int (QMargins::*get)() const, bool& agrees) {
    int low = (found.front().*get)();
    int high = low;
    for (const QMargins& margins : found) {
      low = std::min(low, (margins.*get)());
      high = std::max(high, (margins.*get)());
    }
    agrees = high - low <= tolerance;
    // With tolerance 2, tops 40, 41, 42 agree and give 40; tops 40, 43 disagree and give 0.
    return agrees ? low : 0;
  };
  agreed.Borders.setTop(side(&QMargins::top, agreed.Top));
  agreed.Borders.setBottom(side(&QMargins::bottom, agreed.Bottom));
  agreed.Borders.setLeft(side(&QMargins::left, agreed.Left));
  agreed.Borders.setRight(side(&QMargins::right, agreed.Right));
  return agreed;
}
