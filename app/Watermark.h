#pragma once
// A file-list row's watermark: a text, a picture and a half-transparent
// corner picture, each switched on by itself, and how they become the
// overlays of the row's conversion job.
//
// Plain data; the functions have no thread affinity.
#include <string>

// Positions are pixels of the source picture from its top left corner.
struct TWatermark {
  bool AddText = false;
  std::string Text;        // drawn exactly as written
  std::string FontFamily;  // the desktop's font; empty: the default sans font
  int TextX = 10;
  int TextY = 10;
  bool TextScrolling = false;  // moves right to left across the picture

  bool AddImage = false;
  std::string ImageFile;
  int ImageX = 10;
  int ImageY = 10;
  bool ImageDancing = false;  // moves around inside the picture

  bool AddWatermarkImage = false;
  std::string WatermarkFile;  // laid half transparent in the lower-right corner

  // Some group is switched on.
  bool Any() const { return AddText || AddImage || AddWatermarkImage; }
};

// The mark the file list shows for a row with a watermark: "W", or empty.
std::string WatermarkMark(const TWatermark& watermark);

// The note that a position breaks, or empty when 0 < x < width and
// 0 < y < height (a size of 0 or less is unknown and not checked).
std::string CheckWatermarkPosition(int x, int y, int videoWidth, int videoHeight);
inline constexpr const char* kWatermarkXNote = "X must > 0 ,and < video width";
inline constexpr const char* kWatermarkYNote = "Y must > 0 ,and < video height";
