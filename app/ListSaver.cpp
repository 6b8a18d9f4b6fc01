#include "app/ListSaver.h"

#include <algorithm>

TListSaver::TListSaver(std::string path, std::function<TSavedList()> snapshot, int intervalMs)
    : path_(std::move(path)), snapshot_(std::move(snapshot)), intervalMs_(intervalMs) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Write(); });
}

TListSaver::~TListSaver() {
  Flush();
}

void TListSaver::Changed() {
  if (!enabled_) return;
  pending_ = true;
  if (timer_.isActive()) return;
  // The first change after a quiet spell is written at once (on the next
  // turn of the event loop); later ones wait for the interval to pass.
  const qint64 since = sinceWrite_.isValid() ? sinceWrite_.elapsed() : intervalMs_;
  timer_.start(static_cast<int>(std::max<qint64>(0, intervalMs_ - since)));
}

bool TListSaver::Flush() {
  timer_.stop();
  if (!pending_ || !enabled_) return true;
  return Write();
}

bool TListSaver::Write() {
  pending_ = false;
  if (!enabled_) return true;
  const TSavedList list = snapshot_();
  std::string text = SavedListToJson(list);
  if (text == lastText_) return true;
  sinceWrite_.start();
  std::string error;
  const bool written = WriteSavedListText(path_, text, error);
  if (!written) {
    if (!failed_ && OnWriteFailed) OnWriteFailed(error);
    failed_ = true;
    return false;
  }
  failed_ = false;
  lastText_ = std::move(text);
  writes_ += 1;
  return true;
}
