#pragma once
// The arithmetic of a preview's track bar and of its timers: how a file's
// duration maps onto track units, and how far each timer tick moves.
//
// Threads: any thread (pure functions).
#include <cstdint>
#include <utility>

struct TPreviewTrack {
  bool Visible = true;    // false for a still picture: no time line
  int64_t TimeStep = 10;  // microseconds per unit, a power of ten, at least 10
  int Minimum = 0;
  int Maximum = 0;        // the duration in units
  int TickFrequency = 0;  // units between ticks, about one tick per 10 pixels
  int LineSize = 1;       // arrow keys
  int PageSize = 5;       // page keys

  // The time of a position in microseconds.
  int64_t TimeOf(int position) const { return position * TimeStep; }
  // Whether the position can move (and pictures follow it).
  bool Movable() const { return Maximum > 0 && Maximum > Minimum; }
};

// The track of a file of durationUs microseconds (unknown or negative counts
// as 0) on a track bar trackWidth pixels wide: the time step grows by tens
// until the duration is at most 32767 units. A still picture gets a hidden
// track with minimum and maximum 0.
TPreviewTrack SetupPreviewTrack(int64_t durationUs, int trackWidth, bool stillPicture);

// The main window's tick while playing: one second of the file (files of a
// second or less: straight to the end); the position never passes the
// maximum. The position is unchanged when the track cannot move.
int MainTimerAdvance(const TPreviewTrack& track, int position, int64_t durationUs);

// The trim and crop dialogs' tick while playing: two moves, first 100 units,
// then one second of the file (or to the end), each a position the preview
// shows; both kept at or below the maximum.
std::pair<int, int> DialogTimerAdvance(const TPreviewTrack& track, int position, int64_t durationUs);
