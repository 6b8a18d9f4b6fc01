#pragma once
// The crop dialog's arithmetic: borders in preview pixels (of the picture as
// the dialog shows it) and in video pixels (what a row stores), and the
// rectangle the four borders leave.
//
// Threads: any thread (pure functions).
#include <QMargins>
#include <QRect>
#include <QSize>
#include <string>

// The smallest width and height of the kept rectangle, in preview pixels.
inline constexpr int kMinCropRectSize = 10;

// Rounds to the nearest integer, halves to even.
int RoundHalfEven(double value);

// A row's crop (video pixels) as preview pixels: each side scaled by the
// picture's size over the video's, rounded halves to even; 0 for an empty
// video size.
QMargins VideoToPreview(const QMargins& crop, const QSize& video, const QSize& picture);
// Preview borders as the video pixels a row stores: scaled back, rounded
// halves to even, then made even by dropping the lowest bit; never negative.
QMargins PreviewToVideo(const QMargins& borders, const QSize& video, const QSize& picture);

// The borders (left, top, right, bottom) between the picture's rectangle and
// the kept rectangle inside it; a negative border is 0.
QMargins BordersOf(const QRect& picture, const QRect& kept);
// The kept rectangle that the borders leave of the picture's rectangle.
QRect KeptRect(const QRect& picture, const QMargins& borders);

// One border changed by its spin edit (side: 0 top, 1 bottom, 2 left,
// 3 right) from the accepted borders `last`: a negative value is 0, and a
// border that grows is refused (last kept) when the rectangle would become
// smaller than kMinCropRectSize across.
QMargins ChangeBorder(const QRect& picture, const QMargins& last, int side, int value);

// The zoom selector's items and the row's ZoomMode values, in order.
int ZoomIndexOf(const std::string& zoomMode);
std::string ZoomModeOf(int index);
