/*
 * Keeps a batch's progress on the caller's clock and turns it into a range of remaining time, plus
 * its text. Begin resets all state, Update records the media done, Pause and Resume add up the
 * paused wall time, and Remaining divides what is left by the rate so far.
 */
#include "app/desktop/RemainingTime.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

void TRemainingEstimate::Begin(qint64 totalMs, qint64 nowMs) {
  *this = TRemainingEstimate();
  total_ = totalMs;
  start_ = nowMs;
  lastUpdate_ = nowMs;
}

void TRemainingEstimate::Update(qint64 doneMs, qint64 nowMs) {
  // done_ is clamped to the range 0 to total_; a negative total clamps it to 0.
  done_ = std::clamp<qint64>(doneMs, 0, std::max<qint64>(total_, 0));
  lastUpdate_ = nowMs;
}

void TRemainingEstimate::Pause(qint64 nowMs) {
  // Repeated Pause calls keep the first pause time, so Resume adds the paused span only once.
  if (paused_) return;
  paused_ = true;
  pausedAt_ = nowMs;
}

void TRemainingEstimate::Resume(qint64 nowMs) {
  if (!paused_) return;
  paused_ = false;
  pausedFor_ += nowMs - pausedAt_;
}

std::optional<std::pair<qint64, qint64>> TRemainingEstimate::Remaining() const {
  // The time is measured up to the last Update, not up to now. Example: total 600000, done 60000
  // after 20000 ms of work gives a rate of 3, so 180000 ms are left and the range is 153000 to
  // 225000.
  const qint64 worked = lastUpdate_ - start_ - pausedFor_;
  // Nothing is left once the whole batch's media is converted.
  if (paused_ || total_ <= 0 || worked < 2000 || done_ * 50 < total_ || done_ >= total_) return std::nullopt;
  const double rate = double(done_) / double(worked);  // media ms per wall ms
  const double left = double(total_ - done_) / rate;
  // The range widens the estimate by the spread rates show between files.
  return std::make_pair(qint64(left * 0.85), qint64(std::ceil(left * 1.25)));
}

namespace {

QString HoursMinutes(qint64 minutes) {
  if (minutes < 60) return QString("%1 min").arg(minutes);
  return QCoreApplication::translate("RemainingTime", "%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace

QString RemainingText(const std::pair<qint64, qint64>& range) {
  const qint64 low = range.first / 1000;
  const qint64 high = std::max(low, (range.second + 999) / 1000);
  // For (153000, 225000), low is 153 and high is 225 s, so the minutes branch gives "about 2–4
  // min".
  if (high < 90) {
    // Whole five seconds, at least 5.
    const qint64 lo5 = std::max<qint64>(5, low / 5 * 5);
    const qint64 hi5 = std::max<qint64>(lo5 + 5, (high + 4) / 5 * 5);
    return QCoreApplication::translate("RemainingTime", "about %1–%2 s").arg(lo5).arg(hi5);
  }
  const qint64 loMin = std::max<qint64>(1, low / 60);
  const qint64 hiMin = std::max<qint64>(loMin + 1, (high + 59) / 60);
  if (hiMin < 60)
    return QCoreApplication::translate("RemainingTime", "about %1–%2 min").arg(loMin).arg(hiMin);
  return QCoreApplication::translate("RemainingTime", "about %1 – %2")
      .arg(HoursMinutes(loMin), HoursMinutes(hiMin));
}
