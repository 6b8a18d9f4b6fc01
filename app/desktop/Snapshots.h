#pragma once
// Saving a shown frame as snapshot pictures: the full-size frame and the
// preview-box picture, as BMP and JPEG, into the snapshot folder of the
// settings, by the snapshot switches and the JPEG quality stored there.
//
// Threads: the user-interface thread (reads and writes the settings file).
#include <QImage>
#include <QString>
#include <QStringList>

#include "app/GlobalUnit.h"

// The four file names in the snapshot folder.
inline constexpr const char* kSnapshotFullBmp = "Snapshot_full.bmp";
inline constexpr const char* kSnapshotSmallBmp = "Snapshot_small.bmp";
inline constexpr const char* kSnapshotFullJpg = "Snapshot_full.jpg";
inline constexpr const char* kSnapshotSmallJpg = "Snapshot_small.jpg";

struct TSnapshotResult {
  // Full paths of the pictures written, in the order above.
  QStringList Written;
  // Shown in a box captioned "Warning" when not empty: the snapshot folder
  // could not be created and the default folder is used instead.
  QString Warning;
  // Shown to the user when not empty: nothing to save, or the pictures that
  // could not be written (the others are still written).
  QString Error;
};

// Writes the snapshot pictures of full (the frame at its own size) and small
// (the preview box's picture, margins included):
// - the folder is "SnapOutPutDir"; when it neither exists nor can be created,
//   Warning says so, the default folder is created, used and stored as
//   "SnapOutPutDir";
// - "Snapshot_full.bmp" when "snapFullSize" and "snapBmp" are 1,
//   "Snapshot_small.bmp" when "snapSmallSize" and "snapBmp" are 1, and the
//   two JPEG files likewise with "snapJpg", at quality "jpgCmp";
// - each file replaces an older one of its name only once it is completely
//   written, so a failed write never leaves a half picture behind.
// An empty full picture writes nothing and sets Error; an empty small picture
// leaves out the two small files.
TSnapshotResult SaveSnapshots(const TGlobalObject& global, const QImage& full, const QImage& small);
