#pragma once
// Finding the black borders of pictures, for the crop dialog's "Detect".
//
// Threads: any thread (pure functions).
#include <QImage>
#include <QMargins>
#include <QVector>
#include <optional>

// The black rows at the top and bottom and the black columns at the left and
// right of a picture, in its pixels. A line is black when its mean luma is at
// most 24 and no pixel is brighter than 64. None for a null or all-black
// picture, which tells nothing about its borders.
std::optional<QMargins> FindBlackBorders(const QImage& picture);

struct TAgreedBorders {
  QMargins Borders;  // a side the pictures did not agree on is 0
  bool Top = false, Bottom = false, Left = false, Right = false;
  bool Any() const { return Top || Bottom || Left || Right; }
};

// The borders the pictures agree on: a side is set when every picture's
// border on that side lies within `tolerance` pixels of the smallest, and it
// then takes the smallest (a dark scene must not cut the picture). No
// pictures agree on nothing.
TAgreedBorders AgreeBorders(const QVector<QMargins>& found, int tolerance = 2);
