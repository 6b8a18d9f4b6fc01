// The saved file list: every row field round trips through the file, a
// damaged, empty or newer file starts an empty list and is kept aside, and
// a list left by a run that ended mid-batch is recovered.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include "app/ListSaver.h"
#include "app/SavedList.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempFolder;

// Opens in binary mode and copies the whole stream, so the bytes come back exactly as written,
// with no newline translation; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so it is closed and flushed before the function returns and the next
// step reads the file.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat, so a symbolic link counts as present even when its target is gone; only a path with
// nothing at all there counts as absent.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Length, TrimmedLength and SourceDuration all carry 12, so the shown lengths agree with the
// record; only the source, the state and a destination under /out/ differ between rows.
TFileRow Row(const std::string& source, TRowState state) {
  TFileRow row;
  row.Record.SourceFile = source;
  row.Record.DestFile = "/out/" + FileNameOf(source) + "_(new).mp4";
  row.Record.SourceDuration = 12;
  row.Length = "12";
  row.TrimmedLength = "12";
  row.State = state;
  return row;
}

// Rows that between them set every field to something other than its
// default.
std::vector<TFileRow> EveryKindOfRow() {
  std::vector<TFileRow> rows;
  // The first row keeps every default that Row sets, so the file's plain case is covered alongside
  // the rows that change fields.
  rows.push_back(Row("/videos/plain.avi", TRowState::Waiting));

  // The unicode row also clears Checked; every other row keeps the default, so both values of the
  // flag go through the file.
  TFileRow unicode = Row("/vidéos/日本語 файл ✓.mkv", TRowState::Done);
  unicode.Record.DestFile = "/out/日本語 файл ✓_(new_2).mp4";
  unicode.Checked = false;
  rows.push_back(unicode);

  // A name in another encoding than UTF-8 (Latin-1 "é").
  rows.push_back(Row("/videos/caf\xe9.avi", TRowState::Failed));
  rows.back().ProgressNote = "cannot open: Invalid data";

  // Comma and double quotes in the path are there to check that the file's quoting keeps them;
  // this row also sets the trim, crop, zoom, dialog index and both notes.
  TFileRow trimmed = Row("/videos/trim, \"quoted\".mp4", TRowState::Incomplete);
  trimmed.Record.TrimStart = TMediaTime(1500);
  trimmed.Record.TrimLength = TMediaTime(4000);
  trimmed.TrimmedLength = "4";
  trimmed.Record.DialogIndex = 3;
  trimmed.Record.ZoomMode = "orig";
  trimmed.Record.CropTop = 2;
  trimmed.Record.CropLeft = 4;
  trimmed.Record.CropBottom = 6;
  trimmed.Record.CropRight = 8;
  trimmed.Record.StartNote = "starts at key frame 00:00:01.0";
  trimmed.ProgressNote = "the source ended early";
  rows.push_back(trimmed);

  TFileRow marked = Row("/videos/marked.mov", TRowState::Stopped);
  TWatermark& mark = marked.Record.Watermark;
  mark.AddText = true;
  // The text holds a newline and non-ASCII characters, so escaping inside a string value is
  // exercised.
  mark.Text = "Holiday 2026, «Ünïcode»\nline two";
  mark.FontFamily = "DejaVu Sans";
  mark.TextX = 20;
  mark.TextY = 30;
  mark.TextScrolling = true;
  mark.AddImage = true;
  mark.ImageFile = "/pics/logo ü.png";
  mark.ImageX = 40;
  mark.ImageY = 50;
  mark.ImageDancing = true;
  mark.AddWatermarkImage = true;
  mark.WatermarkFile = "/pics/corner.png";
  rows.push_back(marked);

  TFileRow tracks = Row("/videos/film.mkv", TRowState::Interrupted);
  // The chosen-track mode comes with language and number lists, while the next row uses the
  // default and none modes, which carry no lists.
  tracks.Record.Tracks.Audio = TTrackChoice::amChosen;
  tracks.Record.Tracks.AudioLanguages = {"deu", "eng"};
  tracks.Record.Tracks.AudioNumbers = {3};
  tracks.Record.Tracks.Subtitles = TTrackChoice::smChosen;
  tracks.Record.Tracks.SubtitleLanguages = {"fra"};
  tracks.Record.Tracks.SubtitleNumbers = {1, 2};
  tracks.Record.Tracks.BurnNumber = 2;
  tracks.Record.Tracks.BurnLanguage = "eng";
  rows.push_back(tracks);

  TFileRow none = Row("/videos/nosubs.mkv", TRowState::Converting);
  none.Record.Tracks.Audio = TTrackChoice::amDefault;
  none.Record.Tracks.Subtitles = TTrackChoice::smNone;
  rows.push_back(none);
  return rows;
}

// Compares field by field rather than as whole rows, so a failure names the field that did not
// survive; Progress is not compared, since it is not part of the saved list, and Destination is
// checked against the file name of DestFile.
void ExpectSameRow(const TFileRow& want, const TFileRow& got) {
  SCOPED_TRACE(want.Record.SourceFile);
  const TlvFilesRecord& a = want.Record;
  const TlvFilesRecord& b = got.Record;
  EXPECT_EQ(a.SourceFile, b.SourceFile);
  EXPECT_EQ(a.DestFile, b.DestFile);
  EXPECT_EQ(a.DialogIndex, b.DialogIndex);
  EXPECT_EQ(a.SourceDuration, b.SourceDuration);
  EXPECT_EQ(a.TrimStart, b.TrimStart);
  EXPECT_EQ(a.TrimLength, b.TrimLength);
  EXPECT_EQ(a.ZoomMode, b.ZoomMode);
  EXPECT_EQ(a.CropTop, b.CropTop);
  EXPECT_EQ(a.CropLeft, b.CropLeft);
  EXPECT_EQ(a.CropBottom, b.CropBottom);
  EXPECT_EQ(a.CropRight, b.CropRight);
  EXPECT_EQ(a.StartNote, b.StartNote);
  EXPECT_EQ(a.Watermark.AddText, b.Watermark.AddText);
  EXPECT_EQ(a.Watermark.Text, b.Watermark.Text);
  EXPECT_EQ(a.Watermark.FontFamily, b.Watermark.FontFamily);
  EXPECT_EQ(a.Watermark.TextX, b.Watermark.TextX);
  EXPECT_EQ(a.Watermark.TextY, b.Watermark.TextY);
  EXPECT_EQ(a.Watermark.TextScrolling, b.Watermark.TextScrolling);
  EXPECT_EQ(a.Watermark.AddImage, b.Watermark.AddImage);
  EXPECT_EQ(a.Watermark.ImageFile, b.Watermark.ImageFile);
  EXPECT_EQ(a.Watermark.ImageX, b.Watermark.ImageX);
  EXPECT_EQ(a.Watermark.ImageY, b.Watermark.ImageY);
  EXPECT_EQ(a.Watermark.ImageDancing, b.Watermark.ImageDancing);
  EXPECT_EQ(a.Watermark.AddWatermarkImage, b.Watermark.AddWatermarkImage);
  EXPECT_EQ(a.Watermark.WatermarkFile, b.Watermark.WatermarkFile);
  // Tracks is compared as a whole through its own equality.
  EXPECT_TRUE(a.Tracks == b.Tracks);
  EXPECT_EQ(want.Checked, got.Checked);
  EXPECT_EQ(want.State, got.State);
  EXPECT_EQ(want.ProgressNote, got.ProgressNote);
  EXPECT_EQ(want.TrimmedLength, got.TrimmedLength);
  EXPECT_EQ(want.Length, got.Length);
  EXPECT_EQ(FileNameOf(a.DestFile), got.Destination);
}

TEST(SavedListTest, EveryRowFieldRoundTripsThroughTheFile) {
  TempFolder folder;
  // The path sits under folders that do not exist yet, so the write is expected to make them.
  const std::string path = folder.File("state/tovrinflvvideoconverter/filelist.json");
  TSavedList list;
  list.BatchRunning = true;
  list.FormatIndex = 18;
  list.OutputFolder = "/out/ünï";
  list.Rows = EveryKindOfRow();
  std::string error;
  ASSERT_TRUE(WriteSavedList(path, list, error)) << error;

  TSavedList back;
  const TSavedListLoad load = LoadSavedList(path, back);
  ASSERT_EQ(load.Status, TSavedListLoad::slLoaded) << load.Message;
  EXPECT_TRUE(back.BatchRunning);
  EXPECT_EQ(back.FormatIndex, 18);
  EXPECT_EQ(back.OutputFolder, list.OutputFolder);
  ASSERT_EQ(back.Rows.size(), list.Rows.size());
  // The loop runs over the written list's length, which the ASSERT above has made equal to the
  // loaded length, so indexing back.Rows stays in range.
  for (size_t i = 0; i < list.Rows.size(); ++i) ExpectSameRow(list.Rows[i], back.Rows[i]);
  // Written again, the text is the same: nothing is lost or reordered.
  EXPECT_EQ(SavedListToJson(back), SavedListToJson(list));
  // A person can read it: the Unicode name is there as itself.
  EXPECT_NE(ReadAll(path).find("日本語 файл ✓.mkv"), std::string::npos);
  // The written text carries a version number, which the damaged-file test below edits to make a
  // newer file.
  EXPECT_NE(ReadAll(path).find("\"version\": 1"), std::string::npos);
}

TEST(SavedListTest, ABadFileStartsEmptyAndIsKeptAside) {
  TSavedList good;
  good.Rows = {Row("/videos/a.avi", TRowState::Done)};
  const std::string text = SavedListToJson(good);
  struct Case {
    const char* Name;
    std::string Text;
    TSavedListLoad::TStatus Status;
    const char* KeptSuffix;
  };
  std::string newer = text;
  // The key, its colon, the space and the digit together are exactly 12 characters, so only the
  // digit changes, from 1 to 7.
  newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 7");
  const Case cases[] = {
      {"empty", "", TSavedListLoad::slDamaged, ".damaged"},
      {"truncated", text.substr(0, text.size() / 2), TSavedListLoad::slDamaged, ".damaged"},
      {"garbage", std::string("\x00\xff\x13 not json", 13), TSavedListLoad::slDamaged, ".damaged"},
      {"another JSON", "{\"rows\": 3}", TSavedListLoad::slDamaged, ".damaged"},
      {"a row without a file",
       "{\"format\":\"tovrin-file-list\",\"version\":1,\"rows\":[{\"checked\":true}]}",
       TSavedListLoad::slDamaged, ".damaged"},
      {"newer", newer, TSavedListLoad::slNewer, ".newer"},
  };
  // Each case gets its own temporary folder, so kept files from one case cannot clash with
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    const std::string path = folder.File("filelist.json");
    WriteAll(path, c.Text);
    // An earlier kept file is never overwritten: this one goes beside it.
    WriteAll(path + c.KeptSuffix, "earlier");
    TSavedList list;
    list.Rows = {Row("/left/over.avi", TRowState::Waiting)};
    // The list starts with a leftover row so the test can show that the load empties it, not
    // merely that it leaves it empty.
    const TSavedListLoad load = LoadSavedList(path, list);
    EXPECT_EQ(load.Status, c.Status);
    EXPECT_TRUE(list.Rows.empty());
    EXPECT_FALSE(load.Message.empty());
    // A kept file with the plain suffix is already there, so the load takes the next name, with
    // "-1" added.
    EXPECT_EQ(load.KeptAs, path + c.KeptSuffix + "-1");
    EXPECT_NE(load.Message.find(load.KeptAs), std::string::npos) << load.Message;
    EXPECT_EQ(ReadAll(load.KeptAs), c.Text);
    EXPECT_EQ(ReadAll(path + c.KeptSuffix), "earlier");
    // The damaged file is moved aside, not copied: nothing remains at the original path.
    EXPECT_FALSE(Exists(path));
  }
}

TEST(SavedListTest, NoFileIsAnEmptyListAndNoFolderIsAWriteError) {
  TempFolder folder;
  TSavedList list;
  // A missing file is its own status, not damage, and nothing is kept aside for it.
  EXPECT_EQ(LoadSavedList(folder.File("none.json"), list).Status, TSavedListLoad::slNone);
  EXPECT_TRUE(list.Rows.empty());

  // A state folder that cannot be made: the reason, no exception.
  WriteAll(folder.File("plainfile"), "x");
  std::string error;
  // A plain file stands where a folder is needed, so the folders under it cannot be made and the
  // write reports false with a reason.
  EXPECT_FALSE(WriteSavedList(folder.File("plainfile/sub/filelist.json"), list, error));
  EXPECT_FALSE(error.empty());
}

TEST(SavedListTest, AnInterruptedBatchIsRecovered) {
  TempFolder folder;
  const std::string done = folder.File("a_(new).mp4");
  const std::string converting = folder.File("b_(new).mp4");
  WriteAll(done, "complete output");
  // An empty destination plus a .part file beside it is how a converting row is laid out on disk
  // in this test.
  WriteAll(converting, "");  // the empty file that claimed the name
  WriteAll(converting + ".part", "half written");
  // Another row's complete output beside a stale name is never touched.
  const std::string other = folder.File("c_(new).mp4");
  WriteAll(other, "someone's file");

  // A waiting row that already claimed its name, with an empty file and a .part, is cleaned up
  // like the converting row.
  const std::string waitingClaim = folder.File("e_(new).mp4");
  WriteAll(waitingClaim, "");
  WriteAll(waitingClaim + ".part", "opened, never started");

  TSavedList list;
  list.BatchRunning = true;
  list.Rows = {Row("/v/a.avi", TRowState::Done), Row("/v/b.avi", TRowState::Converting),
               Row("/v/c.avi", TRowState::Waiting), Row("/v/d.avi", TRowState::Failed),
               Row("/v/e.avi", TRowState::Waiting)};
  // Each destination is set after the list is built, because Row always puts it under /out/.
  list.Rows[4].Record.DestFile = waitingClaim;
  list.Rows[0].Record.DestFile = done;
  list.Rows[1].Record.DestFile = converting;
  list.Rows[1].Checked = false;  // unchecked while it ran: checked again
  list.Rows[2].Record.DestFile = other;
  list.Rows[3].Checked = false;

  // Of the five rows, a is done and d stays unchecked, which leaves b, c and e to convert: the 3
  // expected in Left below.
  const TRecoveryReport report = RecoverInterruptedBatch(list);
  EXPECT_TRUE(report.Recovered);
  EXPECT_FALSE(list.BatchRunning);
  EXPECT_EQ(list.Rows[0].State, TRowState::Done);
  // The done row is unchecked so that Start does not convert it again.
  EXPECT_FALSE(list.Rows[0].Checked) << "Start converts only what is left";
  EXPECT_EQ(list.Rows[1].State, TRowState::Interrupted);
  EXPECT_TRUE(list.Rows[1].Checked);
  EXPECT_EQ(list.Rows[1].Progress, "Interrupted");
  EXPECT_TRUE(list.Rows[2].Checked);
  EXPECT_FALSE(list.Rows[3].Checked) << "the user's choice for other rows stays";
  EXPECT_EQ(report.Left, 3);
  EXPECT_EQ(report.Done, 1);
  EXPECT_EQ(report.Interrupted, std::vector<std::string>{"/v/b.avi"});
  EXPECT_EQ(ReadAll(done), "complete output");
  EXPECT_FALSE(Exists(converting + ".part"));
  // Both the half-written .part and the empty claim of the interrupted row are removed.
  EXPECT_FALSE(Exists(converting));
  EXPECT_EQ(ReadAll(other), "someone's file");
  EXPECT_FALSE(Exists(waitingClaim));
  EXPECT_FALSE(Exists(waitingClaim + ".part"));
  const std::string message = RecoveryMessage(report);
  EXPECT_NE(message.find("/v/b.avi"), std::string::npos) << message;
  EXPECT_NE(message.find("Interrupted"), std::string::npos) << message;

  // A list whose batch ended needs nothing.
  TSavedList ended;
  ended.Rows = {Row("/v/a.avi", TRowState::Done)};
  // BatchRunning stays false here, so the call changes nothing, keeps the row checked and yields
  // an empty message.
  EXPECT_FALSE(RecoverInterruptedBatch(ended).Recovered);
  EXPECT_TRUE(ended.Rows[0].Checked);
  EXPECT_TRUE(RecoveryMessage(RecoverInterruptedBatch(ended)).empty());
}

TEST(SavedListTest, RestoredRowsShowTheirStateAndMissingFiles) {
  TempFolder folder;
  const std::string present = folder.File("here.avi");
  WriteAll(present, "x");
  TSavedList saved;
  saved.Rows = {Row(present, TRowState::Done), Row(folder.File("gone.avi"), TRowState::Waiting),
                Row(present + "2", TRowState::Failed)};
  WriteAll(present + "2", "x");
  TFileList list;
  TlvFilesRecord earlier;
  earlier.SourceFile = "/already/there.avi";
  // One row is already in the list, so the saved rows land at indices 1 to 3 rather than 0 to 2.
  list.Add(earlier);
  AppendSavedRows(list, saved);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Row(1).Progress, "100%");
  // The row whose source is missing stays in the list in its Waiting state, showing the missing
  // marker and a note that names the file.
  EXPECT_EQ(list.Row(2).Progress, kMissingProgress) << "kept, not dropped";
  EXPECT_NE(list.Row(2).ProgressNote.find("gone.avi"), std::string::npos);
  EXPECT_EQ(list.Row(2).State, TRowState::Waiting);
  EXPECT_EQ(list.Row(3).Progress, "Failed");

  // The check operation of the popup: the failed row only.
  list.Row(1).State = TRowState::Done;
  list.Row(2).State = TRowState::Stopped;
  EXPECT_EQ(list.CheckFailed(), 2);
  EXPECT_FALSE(list.Row(0).Checked);
  EXPECT_FALSE(list.Row(1).Checked);
  EXPECT_TRUE(list.Row(2).Checked);
  EXPECT_TRUE(list.Row(3).Checked);
}

// Several changes close together make one write; a change that leaves the
// saved text as it is makes none; a write that fails is said once and the
// next change writes again.
TEST(ListSaverTest, WritesAreCoalescedAndFailuresReportedOnce) {
  int argc = 1;
  char name[] = "test_app";
  char* argv[] = {name, nullptr};
  // TListSaver works through the Qt event loop, so an application object must exist before it is
  // built.
  QCoreApplication application(argc, argv);
  TempFolder folder;
  std::string path = folder.File("state/filelist.json");
  TSavedList list;
  list.Rows = {Row("/v/a.avi", TRowState::Waiting)};
  TListSaver saver(
      path, [&] { return list; }, 40);
  std::vector<std::string> failures;
  saver.OnWriteFailed = [&](const std::string& error) { failures.push_back(error); };
  // Pumps events until nothing is pending, with at most 1000 turns, so a saver that never settles
  // fails the test instead of hanging.
  auto settle = [&] {
    for (int turns = 0; saver.Pending() && turns < 1000; ++turns)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };

  saver.Changed();
  settle();
  EXPECT_EQ(saver.Writes(), 1);
  for (int i = 0; i < 20; ++i) {
    // The last pass sets TrimStart to 19 * 100 = 1900, which is the value checked on disk.
    list.Rows[0].Record.TrimStart = TMediaTime(i * 100);
    saver.Changed();
  }
  settle();
  EXPECT_EQ(saver.Writes(), 2) << "twenty changes in a row, one write";
  TSavedList back;
  ASSERT_EQ(LoadSavedList(path, back).Status, TSavedListLoad::slLoaded);
  EXPECT_EQ(back.Rows.at(0).Record.TrimStart, TMediaTime(1900)) << "the last change is the one on disk";

  // Progress is left out of the saved text, so this change leaves the text as it is and no write
  // happens.
  list.Rows[0].Progress = "42%";  // not part of the saved list
  saver.Changed();
  settle();
  EXPECT_EQ(saver.Writes(), 2);

  // The state folder becomes a file: no write, one warning for two changes.
  std::filesystem::remove_all(folder.File("state"));
  WriteAll(folder.File("state"), "in the way");
  list.Rows[0].Checked = false;
  saver.Changed();
  settle();
  list.Rows[0].Record.TrimStart = TMediaTime(5);
  saver.Changed();
  // The second change is still pending when Flush runs; it fails too, yet the failures list keeps
  // the single report from the first failure.
  EXPECT_FALSE(saver.Flush());
  EXPECT_EQ(failures.size(), 1u);
  std::filesystem::remove(folder.File("state"));
  // Checked is already false, yet the text differs from the file on disk, which still has the row
  // checked and TrimStart at 1900, so a write happens; that write also has to make the state
  // folder again.
  list.Rows[0].Checked = false;
  saver.Changed();
  EXPECT_TRUE(saver.Flush());
  EXPECT_EQ(saver.Writes(), 3);
}

}  // namespace
