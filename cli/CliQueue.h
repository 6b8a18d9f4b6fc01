#pragma once
// tovrin-convert's queue: a saved file list (app/SavedList.h) converted row
// by row, each row's state written back to the list as it changes, so that
// a run cut short (killed, a power cut) converts only the rest next time.
//
// Threads: the main thread only.
#include <string>
#include <vector>

#include "app/FileList.h"
#include "app/SavedList.h"

class TCliQueue {
public:
  // Reads the list at path and recovers a run that ended mid-batch (the
  // converting rows are converted again, their unfinished outputs removed).
  // False with the reason when there is no list to convert.
  bool Load(const std::string& path, std::string& error);
  const TSavedList& Saved() const { return saved_; }
  // What recovery did, in words; empty when the last run ended normally.
  const std::string& RecoveryNote() const { return recoveryNote_; }

  // Appends the list's rows to list: those to convert (checked and not done)
  // checked and numbered from 0 in their order, the others unchecked.
  // Returns how many are to convert.
  int Fill(TFileList& list);
  // Writes the rows' states back (the rows not converted keep their check
  // and number) when they changed since the last write. A write that fails
  // is said once on standard error; the conversion goes on.
  void Save(const TFileList& list, bool batchRunning);

private:
  std::string path_;
  TSavedList saved_;
  std::string recoveryNote_;
  std::vector<bool> checked_;
  std::vector<int> dialogIndex_;
  std::string lastText_;
  bool warned_ = false;
};
