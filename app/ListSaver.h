#pragma once
// Keeps a saved list (SavedList.h) up to date with a list that changes:
// every change is written, but at most one write per interval (several
// changes within it make one write), each by atomic replace, and nothing
// when the list's text is what was last written (progress percentages are
// not saved). A write that fails is reported once, then retried with the
// next change; everything else goes on.
//
// Threads: the thread that created it, which must run a Qt event loop (the
// writes are made from a timer).
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>

#include "app/SavedList.h"

class TListSaver {
public:
  // snapshot gives the list as it is to be saved now.
  TListSaver(std::string path, std::function<TSavedList()> snapshot, int intervalMs = 250);
  ~TListSaver();
  TListSaver(const TListSaver&) = delete;
  TListSaver& operator=(const TListSaver&) = delete;

  const std::string& Path() const { return path_; }
  // The list changed: a write follows within the interval.
  void Changed();
  // Writes a pending change now (at close). False when the write failed.
  bool Flush();
  // Receives the reason when a write fails (once until a write works again).
  std::function<void(const std::string& error)> OnWriteFailed;
  // Whether writes happen at all (off when the file on disk must be kept).
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }

  // How many times the file was written, and whether a change waits.
  int Writes() const { return writes_; }
  bool Pending() const { return pending_; }

private:
  bool Write();

  std::string path_;
  std::function<TSavedList()> snapshot_;
  int intervalMs_;
  QTimer timer_;
  QElapsedTimer sinceWrite_;
  std::string lastText_;
  bool pending_ = false;
  bool enabled_ = true;
  bool failed_ = false;
  int writes_ = 0;
};
