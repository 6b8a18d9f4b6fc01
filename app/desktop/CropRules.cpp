/*
 * Converts crop borders between video and preview pixels and between borders and the kept
 * rectangle, checks spin-edit changes against a minimum size, and maps zoom modes to selector
 * indexes.
 */
#include "app/desktop/CropRules.h"

#include <algorithm>
#include <cmath>

int RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  long long result = static_cast<long long>(floor);
  // 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, odd) gives -2.
  if (fraction > 0.5 || (fraction == 0.5 && (result % 2) != 0)) ++result;
  return static_cast<int>(result);
}

namespace {

int Scale(int value, int to, int from) {
  if (from <= 0 || to <= 0) return 0;
  // Computed in double before rounding: 100 video pixels shown at 640 of 1920 give 33.33, so 33.
  return RoundHalfEven(static_cast<double>(value) * to / from);
}

int Even(int value) {
  // Clears the lowest bit: 33 becomes 32; zero or negative becomes 0.
  return value <= 0 ? 0 : value & ~1;
}

}  // namespace

QMargins VideoToPreview(const QMargins& crop, const QSize& video, const QSize& picture) {
  return {Scale(crop.left(), picture.width(), video.width()),
          Scale(crop.top(), picture.height(), video.height()),
          Scale(crop.right(), picture.width(), video.width()),
          Scale(crop.bottom(), picture.height(), video.height())};
}

QMargins PreviewToVideo(const QMargins& borders, const QSize& video, const QSize& picture) {
  return {Even(Scale(borders.left(), video.width(), picture.width())),
          Even(Scale(borders.top(), video.height(), picture.height())),
          Even(Scale(borders.right(), video.width(), picture.width())),
          Even(Scale(borders.bottom(), video.height(), picture.height()))};
}

QMargins BordersOf(const QRect& picture, const QRect& kept) {
  // The far edges use left + width, not QRect::right(), which is one less.
  return {std::max(kept.left() - picture.left(), 0), std::max(kept.top() - picture.top(), 0),
          std::max(picture.left() + picture.width() - kept.left() - kept.width(), 0),
          std::max(picture.top() + picture.height() - kept.top() - kept.height(), 0)};
}

QRect KeptRect(const QRect& picture, const QMargins& borders) {
  return {picture.left() + borders.left(), picture.top() + borders.top(),
          picture.width() - borders.left() - borders.right(),
          picture.height() - borders.top() - borders.bottom()};
}

QMargins ChangeBorder(const QRect& picture, const QMargins& last, int side, int value) {
  value = std::max(value, 0);
  QMargins next = last;
  int previous = 0;
  switch (side) {
    case 0:
      previous = last.top();
      next.setTop(value);
      break;
    case 1:
      previous = last.bottom();
      next.setBottom(value);
      break;
    case 2:
      previous = last.left();
      next.setLeft(value);
      break;
    // Any side other than 0, 1 or 2 changes the right border.
    default:
      previous = last.right();
      next.setRight(value);
      break;
  }
  const QRect kept = KeptRect(picture, next);
  // Only growth is refused, so a too-small rectangle can still be widened back: at width 100 with
  // left 45 and right 44 (11 kept), right 46 would keep 9 and is refused.
  if (value > previous && (kept.width() < kMinCropRectSize || kept.height() < kMinCropRectSize)) return last;
  return next;
}

int ZoomIndexOf(const std::string& zoomMode) {
  if (zoomMode == "cent") return 1;
  if (zoomMode == "full") return 2;
  if (zoomMode == "orig") return 3;
  // Unknown modes give 0, which ZoomModeOf turns into "lbox".
  return 0;
}

std::string ZoomModeOf(int index) {
  switch (index) {
    case 1:
      return "cent";
    case 2:
      return "full";
    case 3:
      return "orig";
    default:
      return "lbox";
  }
}
