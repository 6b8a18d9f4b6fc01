#pragma once
// The picture hooks' vocabulary, shared by the session and the converter
// component's events. No media-library types.
#include <cstdint>

// What the picture hooks do with the current picture: run them, skip them for
// this picture, or stop hooking for the rest of the run.
enum THookAction { haContinue = 0, haIgnore = 1, haStop = 2 };

// A time range, in microseconds, in which the frame-hook chain runs.
struct THookRange {
  int64_t Start = 0;
  int64_t End = 0;
};
