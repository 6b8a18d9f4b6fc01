#pragma once
// The media of a whole batch, for its progress: each job's expected length
// (its row's trim, else its file's length after the start), corrected by the
// job's own reports, and how much of it is done.
//
// Threads: the application's (user-interface) thread.
#include <vector>

#include "app/FileList.h"

class TBatchTotals {
public:
  // A batch starts with these rows as its jobs, in order.
  void Begin(const TFileList& list, const std::vector<int>& jobRows);
  // Every job's media together.
  TMediaTime Total() const;
  // A job's report knows its media better than the row did; a job outside
  // the batch is ignored.
  void SetJobTotal(int job, TMediaTime total);
  // The media done when job is at current: the jobs before it whole.
  TMediaTime Done(int job, TMediaTime current) const;

private:
  std::vector<TMediaTime> jobs_;
};
