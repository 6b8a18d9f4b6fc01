/*
 * Keeps one expected length per job, in job order, so that the batch's whole media and the part
 * done can be summed. Begin must run first. A row outside the list counts as zero until
 * SetJobTotal corrects it.
 */
#include "app/BatchTotals.h"

#include "app/FileListEdits.h"

void TBatchTotals::Begin(const TFileList& list, const std::vector<int>& jobRows) {
  jobs_.clear();
  for (const int row : jobRows)
    jobs_.push_back(row >= 0 && row < list.Count() ? ExpectedLength(list.Row(row).Record)
                                                   : TMediaTime::zero());
}

TMediaTime TBatchTotals::Total() const {
  TMediaTime total{0};
  for (const TMediaTime job : jobs_) total += job;
  return total;
}

void TBatchTotals::SetJobTotal(int job, TMediaTime total) {
  if (job >= 0 && job < static_cast<int>(jobs_.size())) jobs_[static_cast<size_t>(job)] = total;
}

TMediaTime TBatchTotals::Done(int job, TMediaTime current) const {
  TMediaTime done{0};
  // Jobs of 100, 200 and 300 with job 2 at 50 give 350.
  for (int k = 0; k < job && k < static_cast<int>(jobs_.size()); ++k) done += jobs_[static_cast<size_t>(k)];
  return done + current;
}
