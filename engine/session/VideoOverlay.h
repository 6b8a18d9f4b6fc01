#pragma once
// Pictures and text laid over the encoded video: a text at a position
// (optionally scrolling right to left), a picture at a position (optionally
// moving around inside the video), and a half-transparent picture in the
// lower-right corner. Plain data, copied freely.
#include <string>

enum TOverlayKind {
  okText,            // Text at X, Y; Moving scrolls it right to left
  okImage,           // the picture in ImageFile at X, Y; Moving moves it around
  okWatermarkImage,  // the picture in ImageFile, half transparent, lower-right corner
};

struct TVideoOverlay {
  TOverlayKind Kind = okText;
  std::string Text;        // UTF-8, drawn exactly as written
  std::string FontFamily;  // a font name for the system's font matching; empty: the default sans font
  std::string ImageFile;   // the one file read for okImage and okWatermarkImage
  int X = 10;              // pixels from the left and top of the encoded picture
  int Y = 10;
  bool Moving = false;
};
