#pragma once
// The batch's remaining time, from the media seconds converted per wall
// second so far (paused time not counted), given as a range because the
// rate changes from file to file.
//
// Plain arithmetic on the caller's clock; the user-interface thread.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

class TRemainingEstimate {
public:
  // A batch of totalMs of media starts at nowMs.
  void Begin(qint64 totalMs, qint64 nowMs);
  // doneMs of the batch's media have been converted by nowMs.
  void Update(qint64 doneMs, qint64 nowMs);
  void Pause(qint64 nowMs);
  void Resume(qint64 nowMs);
  bool Paused() const { return paused_; }

  // The remaining wall time in ms as (shortest, longest); none while paused
  // or before the estimate means anything (under 2 s of work, under 2 % of
  // the media, or no total), and once all the media is converted.
  std::optional<std::pair<qint64, qint64>> Remaining() const;

private:
  qint64 total_ = 0;
  qint64 done_ = 0;
  qint64 start_ = 0;
  qint64 lastUpdate_ = 0;
  qint64 pausedFor_ = 0;
  qint64 pausedAt_ = 0;
  bool paused_ = false;
};

// "about 20–30 s", "about 2–3 min", "about 1 h 10 min – 1 h 30 min".
QString RemainingText(const std::pair<qint64, qint64>& range);
