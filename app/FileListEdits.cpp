/*
 * Applies the trim, crop, watermark and track dialogs' choices to rows of a TFileList and reports
 * each outcome as a TRowsApplied: the rows that took the choice, in list order, and the checked
 * rows passed over with a reason. Trims go through StoreTrim, which keeps a record's start and
 * length in step with the row's "Trimmed Length" text. A crop for checked rows needs picture sizes
 * first: the caller takes the rows from OtherCheckedRows, reads each size and hands them to
 * ApplyCrop.
 */
#include "app/FileListEdits.h"

#include <algorithm>

namespace {

bool ValidRow(const TFileList& list, int row) {
  return row >= 0 && row < list.Count();
}

// The rows a watermark or a track choice goes to.
std::vector<int> RowsFor(const TFileList& list, int row, TApplyTo to) {
  std::vector<int> rows;
  // With CheckedRows the row argument is not consulted: the row is included only when it is
  // checked, and an invalid row still yields every checked row.
  if (to == TApplyTo::CheckedRows) {
    for (int i = 0; i < list.Count(); ++i)
      if (list.Row(i).Checked) rows.push_back(i);
  } else if (ValidRow(list, row)) {
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// Example: a 300-second file trimmed from 120 s with no length keeps 180; a start of 400 s on it
// gives 0, not -100.
int64_t TrimmedSeconds(const TlvFilesRecord& record) {
  if (record.TrimLength > TMediaTime::zero()) return WholeSeconds(record.TrimLength);
  if (record.TrimStart > TMediaTime::zero())
    return std::max<int64_t>(0, record.SourceDuration - WholeSeconds(record.TrimStart));
  return -1;
}

// Unlike TrimmedSeconds, this keeps the time's full precision, and with no trim at all it gives
// the whole SourceDuration.
TMediaTime ExpectedLength(const TlvFilesRecord& record) {
  if (record.TrimLength > TMediaTime::zero()) return record.TrimLength;
  return std::max(TMediaTime::zero(), std::chrono::seconds(record.SourceDuration) - record.TrimStart);
}

void StoreTrim(TFileRow& row, TMediaTime start, TMediaTime length, int64_t columnSeconds) {
  row.Record.TrimStart = start;
  row.Record.TrimLength = length;
  // A negative count copies the row's Length text, so an untrimmed row shows the same text in both
  // columns.
  row.TrimmedLength = columnSeconds < 0 ? row.Length : std::to_string(columnSeconds);
}

void StoreTrim(TFileRow& row, TMediaTime start, TMediaTime length) {
  // The record must hold the trim before TrimmedSeconds reads it; the four-argument form then
  // writes the column text.
  row.Record.TrimStart = start;
  row.Record.TrimLength = length;
  StoreTrim(row, start, length, TrimmedSeconds(row.Record));
}

TRowsApplied ApplyTrim(TFileList& list, int row, const TTrimChoice& choice, TApplyTo to) {
  TRowsApplied applied;
  // An invalid row applies nothing, not even to the other checked rows.
  if (!ValidRow(list, row)) return applied;
  StoreTrim(list.Row(row), choice.TrimStart, choice.TrimLength, choice.ColumnSeconds);
  applied.Changed.push_back(row);
  if (to != TApplyTo::CheckedRows) return applied;
  for (int i = 0; i < list.Count(); ++i) {
    TFileRow& other = list.Row(i);
    if (i == row || !other.Checked) continue;
    // SourceDuration is whole seconds, so the check below compares the trim against that count.
    const TMediaTime duration = std::chrono::seconds(other.Record.SourceDuration);
    // Example: start 50 s and length 20 s on a 60 s file end at 70 > 60, so that row is left with
    // ShorterThanTrim. Without a length, the start must fall before the end; a zero start always
    // fits.
    const bool longEnough = choice.TrimLength > TMediaTime::zero()
                                ? choice.TrimStart + choice.TrimLength <= duration
                                : choice.TrimStart < duration || choice.TrimStart == TMediaTime::zero();
    if (!longEnough) {
      applied.Unchanged.push_back({i, TLeftReason::ShorterThanTrim});
      continue;
    }
    StoreTrim(other, choice.TrimStart, choice.TrimLength);
    applied.Changed.push_back(i);
  }
  // The chosen row was pushed first; sorting puts Changed into list order.
  std::sort(applied.Changed.begin(), applied.Changed.end());
  return applied;
}

TRowsApplied ClearTrim(TFileList& list, int row) {
  TRowsApplied applied;
  if (!ValidRow(list, row)) return applied;
  StoreTrim(list.Row(row), TMediaTime::zero(), TMediaTime::zero(), -1);
  applied.Changed.push_back(row);
  return applied;
}

std::vector<int> OtherCheckedRows(const TFileList& list, int row) {
  std::vector<int> rows;
  for (int i = 0; i < list.Count(); ++i)
    if (i != row && list.Row(i).Checked) rows.push_back(i);
  return rows;
}

TRowsApplied ApplyCrop(TFileList& list, int row, const TCropBorders& borders, const std::string& zoomMode,
                       const TPictureSize& size, const std::vector<TRowPicture>& others) {
  TRowsApplied applied;
  auto store = [&](TlvFilesRecord& record) {
    record.CropTop = borders.Top;
    record.CropBottom = borders.Bottom;
    record.CropLeft = borders.Left;
    record.CropRight = borders.Right;
  };
  // The others are stored first and the row last. Unlike ApplyTrim, the others still take the
  // borders when row is invalid. Only the row takes zoomMode.
  for (const TRowPicture& other : others) {
    // A row that went away while its size was read, or the row itself.
    if (!ValidRow(list, other.Row) || other.Row == row) continue;
    if (other.Size != size) {
      applied.Unchanged.push_back({other.Row, TLeftReason::OtherPictureSize});
      continue;
    }
    store(list.Row(other.Row).Record);
    applied.Changed.push_back(other.Row);
  }
  if (ValidRow(list, row)) {
    store(list.Row(row).Record);
    list.Row(row).Record.ZoomMode = zoomMode;
    applied.Changed.push_back(row);
  }
  std::sort(applied.Changed.begin(), applied.Changed.end());
  return applied;
}

TRowsApplied ApplyWatermark(TFileList& list, int row, const TWatermark& watermark, TApplyTo to) {
  TRowsApplied applied;
  applied.Changed = RowsFor(list, row, to);
  for (const int i : applied.Changed) list.Row(i).Record.Watermark = watermark;
  return applied;
}

TRowsApplied ApplyTracks(TFileList& list, int row, const TTrackChoice& tracks, TApplyTo to) {
  TRowsApplied applied;
  applied.Changed = RowsFor(list, row, to);
  for (const int i : applied.Changed) list.Row(i).Record.Tracks = tracks;
  return applied;
}
