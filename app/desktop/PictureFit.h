#pragma once
// Fitting a picture into a box with its aspect kept, as the preview boxes of
// the main window and the progress dialog draw their frames.
//
// Threads: any thread (pure arithmetic and painting on the caller's painter).
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

// The colour a preview box shows before its first frame.
inline const QColor kPreviewBackground{166, 202, 240};

// The part of box the picture is stretched into. With a = width / box width and
// b = height / box height: when a >= b the target spans the box's full width
// and is moved in from top and bottom by c = (box height - height / a) / 2;
// otherwise it spans the full height and is moved in from left and right by
// c = (box width - width / b) / 2; c rounded to the nearest integer, ties to
// even. An empty picture or box gives the box itself.
QRect FitRect(const QSize& picture, const QRect& box);

// Stretches picture (smoothly) into FitRect(picture size, box); the rest of
// box keeps what was drawn before. Nothing for an empty picture.
void DrawFitted(QPainter& painter, const QImage& picture, const QRect& box);
