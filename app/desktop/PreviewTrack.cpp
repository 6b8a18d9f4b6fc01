/*
 * Turns a file's duration into track-bar units and works out how far each timer tick moves the
 * position. The three functions are pure and share nothing but the TPreviewTrack they return or
 * take.
 */
#include "app/desktop/PreviewTrack.h"

#include <algorithm>

TPreviewTrack SetupPreviewTrack(int64_t durationUs, int trackWidth, bool stillPicture) {
  TPreviewTrack track;
  track.Visible = !stillPicture;
  if (!track.Visible) return track;
  const int64_t duration = std::max<int64_t>(durationUs, 0);
  int64_t timeStep = 1;
  int64_t units;
  // The loop runs at least once, so the step is never below 10. For example, 60,000,000 µs gives
  // 6,000,000 units at step 10, 600,000 at 100 and 60,000 at 1000, then stops at step 10000 with
  // 6000 units.
  do {
    timeStep *= 10;
    units = duration / timeStep;
  } while (units > 32767);
  track.TimeStep = timeStep;
  track.Maximum = static_cast<int>(units);
  // A track bar narrower than 22 pixels would divide by zero: one tick per
  // unit range then.
  const int tickSpaces = std::max((trackWidth - 12) / 10, 1);
  track.TickFrequency = track.Maximum / tickSpaces;
  // 6000 units gives a LineSize of 100 and a PageSize of 500.
  track.LineSize = units > 10000 ? 1000 : units > 1000 ? 100 : units > 100 ? 10 : 1;
  track.PageSize = 5 * track.LineSize;
  return track;
}

namespace {

// This is the number of units per whole second of the file; the seconds are cut down to whole
// ones. For example, 6000 units over 60.5 s gives 6000 / 60 = 100.
int OneSecondOfUnits(const TPreviewTrack& track, int64_t durationUs) {
  if (durationUs <= 1000000) return track.Maximum;
  return static_cast<int>(track.Maximum / (durationUs / 1000000));
}

}  // namespace

int MainTimerAdvance(const TPreviewTrack& track, int position, int64_t durationUs) {
  if (!track.Movable()) return position;
  return std::min(position + OneSecondOfUnits(track, durationUs), track.Maximum);
}

std::pair<int, int> DialogTimerAdvance(const TPreviewTrack& track, int position, int64_t durationUs) {
  if (!track.Movable()) return {position, position};
  // The first move is always 100 units, whatever the duration, so short files can reach the
  // maximum on it.
  const int first = std::min(position + 100, track.Maximum);
  return {first, std::min(first + OneSecondOfUnits(track, durationUs), track.Maximum)};
}
