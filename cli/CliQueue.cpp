/*
 * Runs a saved list through the batch. Load reads the list and notes what recovery did, Fill
 * appends its rows and numbers the ones still to convert, and Save writes the live states back.
 * Fill remembers each row's own check and number, and Save restores them, so the written list
 * keeps the user's choices instead of Fill's changes.
 */
#include "cli/CliQueue.h"

#include <cstdio>

bool TCliQueue::Load(const std::string& path, std::string& error) {
  path_ = path;
  const TSavedListLoad load = LoadSavedList(path, saved_);
  switch (load.Status) {
    case TSavedListLoad::slLoaded:
      break;
    case TSavedListLoad::slNone:
      error = "no saved list at " + path;
      return false;
    default:
      error = load.Message;
      return false;
  }
  recoveryNote_ = RecoveryMessage(RecoverInterruptedBatch(saved_));
  return true;
}

int TCliQueue::Fill(TFileList& list) {
  const int first = list.Count();
  AppendSavedRows(list, saved_);
  int count = 0;
  checked_.clear();
  dialogIndex_.clear();
  for (int row = first; row < list.Count(); ++row) {
    TFileRow& entry = list.Row(row);
    checked_.push_back(entry.Checked);
    dialogIndex_.push_back(entry.Record.DialogIndex);
    // Incomplete counts as done. Example: a done row, a checked row and an unchecked row end up
    // unchecked, numbered 0 and unchecked, and Fill returns 1.
    const bool done = entry.State == TRowState::Done || entry.State == TRowState::Incomplete;
    entry.Checked = entry.Checked && !done;
    if (entry.Checked) entry.Record.DialogIndex = count++;
  }
  return count;
}

void TCliQueue::Save(const TFileList& list, bool batchRunning) {
  TSavedList saved = SavedListOf(list, batchRunning);
  saved.FormatIndex = saved_.FormatIndex;
  saved.OutputFolder = saved_.OutputFolder;
  for (size_t i = 0; i < saved.Rows.size() && i < checked_.size(); ++i) {
    saved.Rows[i].Checked = checked_[i];
    saved.Rows[i].Record.DialogIndex = dialogIndex_[i];
  }
  std::string text = SavedListToJson(saved);
  // The write is skipped when the text is unchanged. A failed write leaves lastText_ as it was, so
  // the next Save tries again.
  if (text == lastText_) return;
  std::string error;
  if (!WriteSavedListText(path_, text, error)) {
    if (!warned_)
      std::fprintf(stderr, "tovrin-convert: the list's states cannot be written back: %s\n", error.c_str());
    warned_ = true;
    return;
  }
  lastText_ = std::move(text);
}
