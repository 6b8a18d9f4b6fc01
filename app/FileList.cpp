/*
 * Keeps the list's rows and the index of the one selected row, -1 for none; adding appends and
 * returns the new row's index. Removing the selected row leaves the selection on the row that
 * moved into its place, or on the new last row.
 */
#include "app/FileList.h"

#include <algorithm>

// The part after the last '/', or the whole path when it has none: "a/b.mp4" gives "b.mp4".
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// First row whose caption equals fileName exactly, else -1.
int TFileList::Find(const std::string& fileName) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].Caption() == fileName) return static_cast<int>(i);
  }
  return -1;
}

int TFileList::Add(const TlvFilesRecord& record) {
  TFileRow row;
  row.Record = record;
  row.Length = std::to_string(record.SourceDuration);
  row.TrimmedLength = row.Length;
  row.Destination = FileNameOf(record.DestFile);
  rows_.push_back(std::move(row));
  return Count() - 1;
}

int TFileList::AddRow(TFileRow row) {
  rows_.push_back(std::move(row));
  return Count() - 1;
}

void TFileList::Select(int index) {
  // An index out of range clears the selection instead of keeping the old one.
  selected_ = index >= 0 && index < Count() ? index : -1;
}

bool TFileList::RemoveSelected() {
  if (selected_ < 0) return false;
  rows_.erase(rows_.begin() + selected_);
  // Removing index 4 of five rows selects index 3, the new last row.
  selected_ = rows_.empty() ? -1 : std::min(selected_, Count() - 1);
  return true;
}

void TFileList::Clear() {
  rows_.clear();
  selected_ = -1;
}

void TFileList::CheckAll() {
  for (TFileRow& row : rows_) row.Checked = true;
}

void TFileList::UncheckAll() {
  for (TFileRow& row : rows_) row.Checked = false;
}

void TFileList::ReverseCheck() {
  for (TFileRow& row : rows_) row.Checked = !row.Checked;
}

void TFileList::CheckSelected() {
  if (selected_ >= 0) rows_[static_cast<size_t>(selected_)].Checked = true;
}

void TFileList::UncheckSelected() {
  if (selected_ >= 0) rows_[static_cast<size_t>(selected_)].Checked = false;
}

int TFileList::CheckedCount() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const TFileRow& row) { return row.Checked; }));
}

// Unchecks every row it does not retry, so the result counts all checked rows.
int TFileList::CheckFailed() {
  int count = 0;
  for (TFileRow& row : rows_) {
    const bool retry = row.State == TRowState::Failed || row.State == TRowState::Stopped ||
                       row.State == TRowState::Interrupted;
    row.Checked = retry;
    if (retry) count += 1;
  }
  return count;
}
