// The list's rules for the dialogs' choices: one row or every checked row,
// the rows left unchanged and why, the "Trimmed Length" texts, a row's
// expected media and the batch's totals.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/BatchTotals.h"
#include "app/FileListEdits.h"

namespace {

using std::chrono::seconds;

// Rows "a".."e" of the given whole seconds, all checked.
TFileList Rows(std::initializer_list<int> lengths) {
  // Each call gives a fresh list, so one case's edits never reach another. The rows are named
  // "/v/a.avi", "/v/b.avi" and so on, one letter per length in the order given.
  TFileList list;
  char name = 'a';
  for (const int length : lengths) {
    TlvFilesRecord record;
    record.SourceFile = std::string("/v/") + name++ + ".avi";
    record.SourceDuration = length;
    list.Add(record);
  }
  return list;
}

// Collects the rows the apply left, in the order it reports them. It fails the test for any row
// whose reason differs, but still adds that row, so the row comparison shows it too.
std::vector<int> LeftRows(const TRowsApplied& applied, TLeftReason reason) {
  std::vector<int> rows;
  for (const TRowLeft& left : applied.Unchanged) {
    EXPECT_EQ(left.Reason, reason) << "row " << left.Row;
    rows.push_back(left.Row);
  }
  return rows;
}

}  // namespace

TEST(FileListEditsTest, ATrimForOneRowLeavesTheOthers) {
  TFileList list = Rows({60, 60});
  // The choice holds the start, the length and the whole seconds to show, so 6.5 s of kept picture
  // appears as "6". Row 0 keeps no trim and shows its file's 60 s.
  const TRowsApplied applied = ApplyTrim(list, 1, {TMediaTime(2000), TMediaTime(6500), 6}, TApplyTo::Row);
  EXPECT_EQ(applied.Changed, std::vector<int>{1});
  EXPECT_TRUE(applied.Unchanged.empty());
  EXPECT_EQ(list.Row(1).Record.TrimStart, TMediaTime(2000));
  EXPECT_EQ(list.Row(1).Record.TrimLength, TMediaTime(6500));
  EXPECT_EQ(list.Row(1).TrimmedLength, "6");
  EXPECT_EQ(list.Row(0).Record.TrimStart, TMediaTime(0));
  EXPECT_EQ(list.Row(0).TrimmedLength, "60");
}

// Each file is judged alone against the choice. With 2 s + 8 s the 10 s row fits exactly and the 8
// s row does not. A 9 s start fits the 10 s row, but a 10 s start, at its very end, does not. With
// nothing trimmed, every checked row takes the choice.
TEST(FileListEditsTest, ATrimForCheckedRowsSkipsShorterFilesAndUncheckedRows) {
  struct Case {
    const char* what;
    TTrimChoice choice;
    std::vector<int> changed;
    std::vector<int> tooShort;
    const char* otherColumn;  // the "Trimmed Length" of row 2 (60 s)
  } cases[] = {
      // Rows: 0 the dialog's (60 s), 1 unchecked (60 s), 2 (60 s), 3 (8 s), 4 (10 s).
      {"start and length", {TMediaTime(2000), TMediaTime(8000), 8}, {0, 2, 4}, {3}, "8"},
      {"start only", {TMediaTime(9000), TMediaTime(0), 51}, {0, 2, 4}, {3}, "51"},
      {"start at a file's end", {TMediaTime(10000), TMediaTime(0), 50}, {0, 2}, {3, 4}, "50"},
      {"nothing trimmed: every row whole", {TMediaTime(0), TMediaTime(0), -1}, {0, 2, 3, 4}, {}, "60"},
  };
  for (const Case& c : cases) {
    TFileList list = Rows({60, 60, 60, 8, 10});
    list.Row(1).Checked = false;
    // A stale text on row 2 shows that each case rewrites the column. The last case puts back the
    // file's "60" because the choice's -1 means nothing is trimmed.
    list.Row(2).TrimmedLength = "7";  // an earlier trim
    const TRowsApplied applied = ApplyTrim(list, 0, c.choice, TApplyTo::CheckedRows);
    EXPECT_EQ(applied.Changed, c.changed) << c.what;
    // Row 1 appears in neither list: an unchecked row is skipped without being reported as left.
    EXPECT_EQ(LeftRows(applied, TLeftReason::ShorterThanTrim), c.tooShort) << c.what;
    EXPECT_EQ(list.Row(2).Record.TrimStart, c.choice.TrimStart) << c.what;
    EXPECT_EQ(list.Row(2).Record.TrimLength, c.choice.TrimLength) << c.what;
    EXPECT_EQ(list.Row(2).TrimmedLength, c.otherColumn) << c.what;
    EXPECT_EQ(list.Row(1).Record.TrimStart, TMediaTime(0)) << c.what << ": the unchecked row";
    // A row left for being too short keeps its old zero start.
    for (const int row : c.tooShort)
      EXPECT_EQ(list.Row(row).Record.TrimStart, TMediaTime(0)) << c.what << ": row " << row << " unchanged";
  }
}

TEST(FileListEditsTest, ClearingATrimShowsTheFileLengthAgain) {
  TFileList list = Rows({30});
  // The return value is not needed here; the trim only has to exist so that ClearTrim has
  // something to undo.
  ApplyTrim(list, 0, {TMediaTime(1000), TMediaTime(4000), 4}, TApplyTo::Row);
  EXPECT_EQ(ClearTrim(list, 0).Changed, std::vector<int>{0});
  EXPECT_EQ(list.Row(0).Record.TrimStart, TMediaTime(0));
  EXPECT_EQ(list.Row(0).Record.TrimLength, TMediaTime(0));
  EXPECT_EQ(list.Row(0).TrimmedLength, "30");
  // A row index past the list's end changes nothing and does not throw.
  EXPECT_TRUE(ClearTrim(list, 3).Changed.empty()) << "no such row";
}

TEST(FileListEditsTest, TrimmedSecondsAndExpectedLength) {
  struct Case {
    int seconds;
    int startMs;
    int lengthMs;
    int64_t trimmed;
    int64_t expectedMs;
  } cases[] = {
      {60, 0, 0, -1, 60000},      // nothing trimmed: the whole file
      {60, 2500, 0, 58, 57500},   // from 2.5 s to the end
      {60, 2500, 4000, 4, 4000},  // a part
      {10, 12000, 0, 0, 0},       // a start past the end keeps nothing
      {10, 0, 15000, 15, 15000},  // a length past the end is what was asked
  };
  // With a zero length the trim runs to the file's end: 60 s - 2.5 s = 57.5 s. TrimmedSeconds
  // shows that as 58, while ExpectedLength keeps all 57500 ms.
  for (const Case& c : cases) {
    TlvFilesRecord record;
    record.SourceDuration = c.seconds;
    record.TrimStart = TMediaTime(c.startMs);
    record.TrimLength = TMediaTime(c.lengthMs);
    EXPECT_EQ(TrimmedSeconds(record), c.trimmed) << c.startMs << "," << c.lengthMs;
    EXPECT_EQ(ExpectedLength(record), TMediaTime(c.expectedMs)) << c.startMs << "," << c.lengthMs;
    TFileRow row;
    row.Record.SourceDuration = c.seconds;
    row.Length = std::to_string(c.seconds);
    // StoreTrim fills the column by the same rule: the row's own Length text when nothing is
    // trimmed, otherwise the trimmed seconds as a number.
    StoreTrim(row, record.TrimStart, record.TrimLength);
    EXPECT_EQ(row.TrimmedLength, c.trimmed < 0 ? row.Length : std::to_string(c.trimmed));
  }
}

TEST(FileListEditsTest, ACropGoesToCheckedRowsOfTheSamePictureSize) {
  TFileList list = Rows({10, 10, 10, 10});
  list.Row(2).Checked = false;
  // The dialog's row 0 and the unchecked row 2 are left out.
  EXPECT_EQ(OtherCheckedRows(list, 0), (std::vector<int>{1, 3}));
  const TPictureSize size{320, 240};
  // Row 3's size could not be read; row 9 went away while the sizes were read.
  const std::vector<TRowPicture> others{{1, {320, 240}}, {3, {-1, -1}}, {9, {320, 240}}};
  // Row 1, read as 320x240 like the dialog's row, takes the crop. Row 3's unreadable -1x-1 leaves
  // it with OtherPictureSize. Row 9, outside the four-row list, is neither changed nor reported.
  const TRowsApplied applied = ApplyCrop(list, 0, {8, 8, 16, 16}, "full", size, others);
  EXPECT_EQ(applied.Changed, (std::vector<int>{0, 1}));
  EXPECT_EQ(LeftRows(applied, TLeftReason::OtherPictureSize), std::vector<int>{3});
  EXPECT_EQ(list.Row(0).Record.CropLeft, 16);
  EXPECT_EQ(list.Row(0).Record.ZoomMode, "full");
  EXPECT_EQ(list.Row(1).Record.CropTop, 8);
  EXPECT_EQ(list.Row(1).Record.CropRight, 16);
  EXPECT_EQ(list.Row(1).Record.ZoomMode, "lbox") << "other rows keep their zoom";
  EXPECT_FALSE(list.Row(3).Record.HasCrop());
  EXPECT_FALSE(list.Row(2).Record.HasCrop());
}

// In Row mode the dialog's row takes the choice even though it is unchecked; in CheckedRows mode
// that same row is passed over.
TEST(FileListEditsTest, WatermarkAndTracksGoToTheRowOrToEveryCheckedRow) {
  TWatermark mark;
  mark.AddText = true;
  mark.Text = "Holiday";
  TTrackChoice tracks;
  tracks.Audio = TTrackChoice::amChosen;
  tracks.AudioNumbers = {2};
  struct Case {
    TApplyTo to;
    std::vector<int> changed;
  } cases[] = {
      {TApplyTo::Row, {1}},
      // The dialog's row is unchecked: only the checked rows take it.
      {TApplyTo::CheckedRows, {0, 2}},
  };
  for (const Case& c : cases) {
    TFileList list = Rows({10, 10, 10});
    list.Row(1).Checked = false;
    EXPECT_EQ(ApplyWatermark(list, 1, mark, c.to).Changed, c.changed);
    EXPECT_EQ(ApplyTracks(list, 1, tracks, c.to).Changed, c.changed);
    for (int row = 0; row < list.Count(); ++row) {
      // A row took the choice exactly when it is in the case's Changed list. Every other row must
      // still have no watermark and different tracks.
      const bool took = std::find(c.changed.begin(), c.changed.end(), row) != c.changed.end();
      EXPECT_EQ(list.Row(row).Record.Watermark.Any(), took) << "row " << row;
      EXPECT_EQ(list.Row(row).Record.Tracks == tracks, took) << "row " << row;
    }
  }
  TFileList empty;
  // An empty list with row -1 gives an empty result rather than failing.
  EXPECT_TRUE(ApplyWatermark(empty, -1, mark, TApplyTo::Row).Changed.empty());
}

// Jobs are counted in the order given to Begin, not by row. Job 0 is row 0 cut to 5 s; job 1 is
// row 2 from 15 s to its 20 s end, also 5 s; job 2 is row 1's whole 10 s.
TEST(BatchTotalsTest, JobsAddUpAndReportsCorrectThem) {
  TFileList list = Rows({60, 10, 20});
  list.Row(0).Record.TrimLength = TMediaTime(5000);
  list.Row(2).Record.TrimStart = TMediaTime(15000);
  TBatchTotals totals;
  totals.Begin(list, {0, 2, 1});
  EXPECT_EQ(totals.Total(), TMediaTime(5000 + 5000 + 10000));
  // Done adds the totals of the jobs before the given one to that job's progress: job 2 at 300 ms,
  // after jobs of 5000 and 5000 ms, gives 10300.
  EXPECT_EQ(totals.Done(0, TMediaTime(1200)), TMediaTime(1200));
  EXPECT_EQ(totals.Done(2, TMediaTime(300)), TMediaTime(10300));
  // The second job's file turned out 4.5 s long after its start.
  totals.SetJobTotal(1, TMediaTime(4500));
  // A job number outside the batch is ignored, so the total stays 5000 + 4500 + 10000 = 19500.
  totals.SetJobTotal(7, TMediaTime(99000));
  EXPECT_EQ(totals.Total(), TMediaTime(19500));
  EXPECT_EQ(totals.Done(3, TMediaTime(0)), TMediaTime(19500)) << "after the last job: everything";
}
