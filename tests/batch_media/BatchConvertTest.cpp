// The batch on generated media: Add, Start with its job building, the
// events brought to the test's thread, skipped rows, names that never
// overwrite, stop, and the end of the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/Batch.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "engine/probe/AVProbe.h"
#include "tests/batch/BatchTesting.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using batchtest::RecordingActions;
using batchtest::RecordingView;
using testsupport::Fixture;
using testsupport::TempFolder;

// Format index 0, whose outputs end in ".flv" in these tests.
constexpr int kFlv = 0;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns calls.size() when the call is absent. So ASSERT_LT(index, calls.size()) checks that a
// call is present, and an absent call sorts after every present one.
size_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

class BatchConvertTest : public ::testing::Test {
protected:
  // The main settings file and the output folder lie under the temporary folder, and the format
  // definitions come from the program's folder. Every wake-up from the batch is passed to the
  // waker, which the test thread waits on.
  BatchConvertTest() {
    global_.SetMainIniFile(temp_.File("config/tovrinflvvideoconverter.ini"));
    global_.SetFormatIniFile(testsupport::ProgramFolder() + "/tovrinflvformat.ini");
    global_.SetProductName(kProductName);
    global_.SetDefaultFolder(temp_.File("home/dorozovizarizu"));
    WriteSetting(global_, settings::OutPutDir, temp_.File("out"));
    batch_.SetFormatIndex(kFlv);
    batch_.SetWakeUp([this] { waker_.Wake(); });
  }

  // Drains the events until the batch has ended.
  void RunToEnd() {
    // Each wake-up is followed by a drain on the test thread. If no wake-up comes within the
    // waker's limit, the ASSERT ends the test instead of letting it hang.
    while (view_.BatchEnds == 0) {
      ASSERT_TRUE(waker_.Wait()) << "the batch did not end";
      batch_.Drain();
    }
  }

  // A copy of a fixture under a name of the test's choosing.
  std::string Copy(const std::string& fixture, const std::string& name) {
    const std::string path = temp_.File(name);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(Fixture(fixture), path);
    return path;
  }

  // Names are sorted so that comparisons do not depend on the directory's listing order. The list
  // is empty when the output folder was never created.
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(temp_.File("out"))) return names;
    for (const auto& entry : fs::directory_iterator(temp_.File("out")))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_;
  TGlobalObject global_;
  DIZAVUrevadado converter_;
  TFileList list_;
  RecordingView view_;
  RecordingActions actions_{view_};
  TBatchConverter batch_{converter_, list_, global_, view_, &actions_};
  batchtest::Waker waker_;
};

TEST_F(BatchConvertTest, AddShowsEachReadableFileOnceWithItsDestination) {
  // Seven inputs: three readable files, a repeat of the first, a folder, a file that exists but
  // does not open as media, and a path that does not exist. There is one status per input, in
  // order, and only three rows result.
  const std::vector<TAddResult> results = batch_.AddFiles(
      {Fixture("avi_mpeg4_mp3.avi"), Fixture("mp4_h264_aac.mp4"), Fixture("tone.wav"),
       Fixture("avi_mpeg4_mp3.avi"), temp_.Path(), Fixture("garbage.avi"), temp_.File("gone.avi")});
  ASSERT_EQ(results.size(), 7u);
  const TAddResult::TStatus expected[] = {
      TAddResult::arAdded,  TAddResult::arAdded,     TAddResult::arAdded,     TAddResult::arDuplicate,
      TAddResult::arFolder, TAddResult::arOpenError, TAddResult::arUnreadable};
  for (size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(results[i].Status, expected[i]) << results[i].FileName;
  // The message for the missing path carries the system's error text.
  EXPECT_NE(results[6].Message.find("no such file or directory"), std::string::npos) << results[6].Message;

  ASSERT_EQ(list_.Count(), 3);
  // Destination shows the file name only, while Record.DestFile holds the full path in the output
  // folder.
  EXPECT_EQ(list_.Row(0).Destination, "avi_mpeg4_mp3_(new).flv");
  EXPECT_EQ(list_.Row(1).Destination, "mp4_h264_aac_(new).flv");
  EXPECT_EQ(list_.Row(2).Destination, "tone_(new).flv");
  EXPECT_EQ(list_.Row(2).Record.DestFile, temp_.File("out/tone_(new).flv"));
  // The 3-second fixture shows "3" as its length and keeps 3 as its duration.
  EXPECT_EQ(list_.Row(1).Length, "3");
  EXPECT_EQ(list_.Row(1).Record.SourceDuration, 3);
  EXPECT_EQ(list_.Row(2).Record.DialogIndex, 2);
  EXPECT_EQ(list_.Selected(), 0);
  EXPECT_EQ(converter_.JobCount(), 0) << "Add keeps no job";
  EXPECT_TRUE(OutputFiles().empty()) << "Add names outputs but writes none";

  const std::vector<std::string>& log = view_.Log;
  // The log gets the open error under the "***File open error: " prefix, and the probe's
  // description of a readable file.
  EXPECT_NE(std::find(log.begin(), log.end(), "***File open error: " + results[5].Message), log.end());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("Format Name: avi") != std::string::npos;
  }));

  // Added again later: still one row.
  EXPECT_EQ(batch_.AddFiles({Fixture("mp4_h264_aac.mp4")})[0].Status, TAddResult::arDuplicate);
  EXPECT_EQ(list_.Count(), 3);
}

// With every row unchecked, Start returns false after one warning message. No job is made and no
// output is written.
TEST_F(BatchConvertTest, StartWithNothingCheckedAsksForACheck) {
  batch_.AddFiles({Fixture("avi_mpeg4_mp3.avi"), Fixture("tone.wav")});
  list_.UncheckAll();
  EXPECT_FALSE(batch_.Start());
  ASSERT_EQ(view_.Messages.size(), 1u);
  EXPECT_EQ(view_.Messages[0].kind, bmNoCheckedRow);
  EXPECT_EQ(view_.Messages[0].caption, "Warning");
  EXPECT_EQ(view_.Messages[0].text, "Please select a file by clicking the check box!");
  EXPECT_FALSE(batch_.Running());
  EXPECT_EQ(converter_.JobCount(), 0);
  EXPECT_TRUE(OutputFiles().empty());
}

// Without a preview, Start builds each job from what Add learnt of the file;
// a file replaced since then is looked at again, so its trim is checked
// against the file that is there now.
TEST_F(BatchConvertTest, WithoutAPreviewAJobUsesAddsDescriptionUnlessTheFileChanged) {
  // Without a preview, Start builds its jobs from what Add learnt. Both rows trim from 5 s for 1
  // s, which the long source can hold.
  view_.ShowingPreview = false;
  const std::string kept = Copy("long_gop.mp4", "src/kept.mp4");
  const std::string replaced = Copy("long_gop.mp4", "src/replaced.mp4");
  ASSERT_EQ(batch_.AddFiles({kept, replaced}).size(), 2u);
  ASSERT_EQ(list_.Count(), 2);
  for (int row = 0; row < 2; ++row) {
    list_.Row(row).Record.TrimStart = TMediaTime(5000);
    list_.Row(row).Record.TrimLength = TMediaTime(1000);
  }
  // A 3-second file under the same name, written after Add.
  fs::copy_file(Fixture("mp4_h264_aac.mp4"), replaced + ".new");
  fs::rename(replaced + ".new", replaced);

  // Start succeeds because row 0 is still valid. Row 1's file is looked at again, its 5-second
  // trim start lies past the new file's 3 seconds, and the row is skipped with its length quoted.
  ASSERT_TRUE(batch_.Start());
  RunToEnd();
  EXPECT_EQ(view_.Previews, 0);
  ASSERT_EQ(batch_.JobRows(), (std::vector<int>{0}));
  ASSERT_EQ(view_.Skipped.size(), 1u);
  EXPECT_EQ(view_.Skipped[0].row, 1);
  EXPECT_NE(view_.Skipped[0].message.find("past the end of the file (3."), std::string::npos)
      << view_.Skipped[0].message;
  EXPECT_EQ(view_.Summary.Finished, 1);
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"kept_(new).flv"}));
}

TEST_F(BatchConvertTest, CheckedRowsBecomeJobsAndTheirEventsReachTheirRows) {
  batch_.AddFiles({Fixture("avi_mpeg4_mp3.avi"), Fixture("mp4_h264_aac.mp4"), Fixture("tone.wav")});
  // Row 1 is unchecked, so the jobs come from rows 0 and 2. With the preview shown, each row's
  // file is loaded while its job is built.
  list_.Row(1).Checked = false;
  batch_.SetAfterConversion(true, true);
  ASSERT_TRUE(batch_.Start());
  EXPECT_TRUE(batch_.Running());
  EXPECT_EQ(batch_.JobRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(view_.Previews, 2) << "each row's file was shown while its job was built";
  RunToEnd();

  const std::vector<std::string>& calls = view_.Calls;
  const std::string folder = temp_.File("out") + "/";
  const size_t started0 = IndexOf(calls, "started job 0 row 0");
  const size_t ended0 = IndexOf(calls, "ended job 0 row 0 finished");
  const size_t started1 = IndexOf(calls, "started job 1 row 2");
  const size_t ended1 = IndexOf(calls, "ended job 1 row 2 finished");
  const size_t opened = IndexOf(calls, "open folder " + folder);
  const size_t poweredOff = IndexOf(calls, "power off");
  const size_t batchEnded = IndexOf(calls, "batch ended");
  // The batch end must be present before the order checks mean anything, since a missing call
  // indexes as calls.size().
  ASSERT_LT(batchEnded, calls.size()) << testing::PrintToString(calls);
  // The preview is stopped before the first job starts. Each job ends before the next one starts,
  // and the end actions come after the last job end and before the batch end.
  EXPECT_LT(IndexOf(calls, "stop preview"), started0);
  EXPECT_LT(started0, ended0);
  EXPECT_LT(ended0, started1);
  EXPECT_LT(started1, ended1);
  EXPECT_LT(ended1, opened);
  EXPECT_LT(opened, poweredOff);
  EXPECT_LT(poweredOff, batchEnded);

  ASSERT_FALSE(view_.Progress.empty());
  for (const TProgressTexts& progress : view_.Progress) {
    // Job 0's progress goes to row 0 and job 1's to row 2. The counter is the job number plus one
    // over the 2 jobs.
    EXPECT_EQ(progress.Row, progress.Job == 0 ? 0 : 2);
    EXPECT_EQ(progress.Counter, "[" + std::to_string(progress.Job + 1) + "/2]");
  }
  EXPECT_EQ(list_.Row(0).Progress, "100%");
  EXPECT_EQ(list_.Row(1).Progress, "");
  EXPECT_EQ(list_.Row(2).Progress, "100%");
  EXPECT_EQ(view_.Summary.Finished, 2);
  EXPECT_EQ(converter_.JobCount(), 0) << "the end of the batch frees its jobs";
  EXPECT_FALSE(batch_.Running());

  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"avi_mpeg4_mp3_(new).flv", "tone_(new).flv"}));
  // Each output is reopened as FLV. The format's duration, in microseconds, must be about 3
  // seconds, like the sources.
  for (const std::string& output : batch_.JobOutputs()) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(output)) << probe.LastError();
    EXPECT_EQ(probe.GetFormatName(), "flv");
    TFormatInfo format;
    probe.GetFormatInfo(format);
    EXPECT_NEAR(format.Duration / 1e6, 3.0, 0.3) << output;
  }
}

TEST_F(BatchConvertTest, ARowWhoseFileNoLongerOpensIsSkippedAndTheOthersConvert) {
  const std::string first = Copy("avi_mpeg4_mp3.avi", "src/first.avi");
  const std::string gone = Copy("mp4_h264_aac.mp4", "src/gone.mp4");
  const std::string last = Copy("tone.wav", "src/last.wav");
  batch_.AddFiles({first, gone, last});
  ASSERT_EQ(list_.Count(), 3);
  // The file is removed after Add, so only Start, which opens each checked row again, finds it
  // gone.
  fs::remove(gone);

  ASSERT_TRUE(batch_.Start());
  ASSERT_EQ(view_.Skipped.size(), 1u);
  EXPECT_EQ(view_.Skipped[0].row, 1);
  // The skip message and the log line carry the same path and error text, and the remaining rows 0
  // and 2 still become jobs.
  EXPECT_EQ(view_.Skipped[0].message, gone + ": no such file or directory");
  EXPECT_NE(std::find(view_.Log.begin(), view_.Log.end(),
                      "***File open error: " + gone + ": no such file or directory"),
            view_.Log.end());
  EXPECT_EQ(batch_.JobRows(), (std::vector<int>{0, 2}));
  RunToEnd();

  EXPECT_EQ(view_.Summary.Finished, 2);
  EXPECT_EQ(view_.Summary.Skipped, 1);
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"first_(new).flv", "last_(new).flv"}));
}

// When the only checked row fails to open, Start returns false after still reporting the skip. No
// job is made and no file is written.
TEST_F(BatchConvertTest, WhenNoCheckedRowOpensNothingStarts) {
  const std::string gone = Copy("tone.wav", "src/gone.wav");
  batch_.AddFiles({gone});
  fs::remove(gone);
  EXPECT_FALSE(batch_.Start());
  EXPECT_FALSE(batch_.Running());
  EXPECT_EQ(view_.Skipped.size(), 1u);
  EXPECT_EQ(converter_.JobCount(), 0);
  EXPECT_TRUE(OutputFiles().empty());
}

// An existing clip_(new).flv and two sources with the same base name. The list shows _1 and _2
// before Start, Start hands out the same names, and the existing file keeps its content.
TEST_F(BatchConvertTest, NoExistingFileIsOverwrittenAndNoTwoRowsShareAName) {
  const std::string one = Copy("avi_mpeg4_mp3.avi", "one/clip.avi");
  const std::string two = Copy("mp4_h264_aac.mp4", "two/clip.mp4");
  fs::create_directories(temp_.File("out"));
  std::ofstream(temp_.File("out/clip_(new).flv")) << "keep me";

  batch_.AddFiles({one, two});
  EXPECT_EQ(list_.Row(0).Destination, "clip_(new_1).flv");
  EXPECT_EQ(list_.Row(1).Destination, "clip_(new_2).flv") << "the list shows the name Start will give";
  ASSERT_TRUE(batch_.Start());
  EXPECT_EQ(batch_.JobOutputs(), (std::vector<std::string>{temp_.File("out/clip_(new_1).flv"),
                                                           temp_.File("out/clip_(new_2).flv")}));
  RunToEnd();
  EXPECT_EQ(view_.Summary.Finished, 2);
  EXPECT_EQ(ReadText(temp_.File("out/clip_(new).flv")), "keep me");
  // More than 1000 bytes means each output holds converted media, not just a reserved empty file.
  for (const std::string& output : batch_.JobOutputs()) EXPECT_GT(fs::file_size(output), 1000u) << output;
}

TEST_F(BatchConvertTest, StopEndsTheBatchAndRemovesTheEmptyOutputs) {
  batch_.AddFiles({Fixture("long_gop.mp4"), Fixture("avi_mpeg4_mp3.avi"), Fixture("tone.wav")});
  batch_.SetAfterConversion(true, true);
  // Stop comes right after Start, so the first job may finish or stop, and at least the other two
  // are reported stopped without starting.
  ASSERT_TRUE(batch_.Start());
  batch_.Stop();
  RunToEnd();

  EXPECT_EQ(view_.Summary.Jobs, 3);
  EXPECT_EQ(view_.Summary.Finished + view_.Summary.Stopped, 3);
  EXPECT_GE(view_.Summary.Stopped, 2) << "the jobs after the first never start";
  // A stopped job leaves either no file or a non-empty one; no empty claim is left behind in the
  // output folder.
  for (const TJobEnd& end : view_.Ends) {
    if (!end.Stopped()) continue;
    // Stopped: no file, or one with its trailer.
    if (fs::exists(end.OutputFile)) {
      EXPECT_GT(fs::file_size(end.OutputFile), 0u) << end.OutputFile;
    }
  }
  for (const std::string& name : OutputFiles())
    EXPECT_GT(fs::file_size(temp_.File("out/" + name)), 0u) << name;
  // Both end actions were chosen, but none runs after a stopped batch. The jobs are freed all the
  // same.
  EXPECT_EQ(std::count(view_.Calls.begin(), view_.Calls.end(), "power off"), 0)
      << "a stopped batch does no end action";
  EXPECT_EQ(converter_.JobCount(), 0);
}

TEST_F(BatchConvertTest, AStoredValueThatDoesNotConvertStartsNothing) {
  batch_.AddFiles({Fixture("avi_mpeg4_mp3.avi"), Fixture("tone.wav")});
  // The test treats format 16 as MP3, whose audio values are read. "two" is stored as the channel
  // value, which makes Start fail.
  batch_.SetFormatIndex(16);  // MP3: the audio values are read
  {
    TIniFile settings(global_.MainIniFile());
    settings.WriteString("formatInfo16", "paraChannel", "two");
  }
  // The failure shows one start error under the product name, and no output file stays claimed.
  EXPECT_FALSE(batch_.Start());
  ASSERT_EQ(view_.Messages.size(), 1u);
  EXPECT_EQ(view_.Messages[0].kind, bmStartError);
  EXPECT_EQ(view_.Messages[0].caption, kProductName);
  EXPECT_FALSE(batch_.Running());
  EXPECT_EQ(converter_.JobCount(), 0);
  EXPECT_TRUE(OutputFiles().empty()) << "names claimed for the batch are given back";
}

TEST_F(BatchConvertTest, RemoveAndClearStopThePreviewWhenTheListEmpties) {
  batch_.AddFiles({Fixture("tone.wav"), Fixture("tone.mp3")});
  // Removing the selected second row moves the selection to 0 without stopping the preview. The
  // preview stops only when a removal empties the list, and Clear returns false on an empty list.
  list_.Select(1);
  ASSERT_TRUE(batch_.Remove());
  EXPECT_EQ(list_.Selected(), 0);
  EXPECT_EQ(std::count(view_.Calls.begin(), view_.Calls.end(), "stop preview"), 0);
  ASSERT_TRUE(batch_.Remove());
  EXPECT_TRUE(list_.Empty());
  EXPECT_EQ(std::count(view_.Calls.begin(), view_.Calls.end(), "stop preview"), 1);

  batch_.AddFiles({Fixture("tone.wav")});
  ASSERT_TRUE(batch_.Clear());
  EXPECT_TRUE(list_.Empty());
  EXPECT_FALSE(batch_.Clear()) << "nothing to clear";
}

}  // namespace

namespace {

// Returns the bytes of every packet of the first video stream, in file order, and reports the
// codec of the first video and audio streams. A missing stream gives AV_CODEC_ID_NONE. If the file
// does not open, the result is empty and both codec arguments are left as they were.
std::vector<std::string> VideoPackets(const std::string& path, AVCodecID& codec, AVCodecID& audioCodec) {
  std::vector<std::string> packets;
  fixtures_test::InputPtr input = fixtures_test::OpenMedia(path);
  if (!input) return packets;
  const int video = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_VIDEO);
  const int audio = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_AUDIO);
  codec = video < 0 ? AV_CODEC_ID_NONE : input->streams[video]->codecpar->codec_id;
  audioCodec = audio < 0 ? AV_CODEC_ID_NONE : input->streams[audio]->codecpar->codec_id;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == video)
      packets.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return packets;
}

}  // namespace

// "Copy (no re-encoding)" chosen in the settings: an MKV becomes an MP4
// holding the source's own packets, and a cropped row of the same batch is
// encoded with the format's first encoder and says why.
TEST_F(BatchConvertTest, ACopyChoiceInTheSettingsCopiesAndACropEncodes) {
  // The test treats format index 9 as MP4.
  constexpr int kMp4 = 9;
  const TFormatProfile profile = ReadFormatProfile(TIniFile(global_.FormatIniFile()), kMp4);
  TFormatChoices choices = DefaultFormatChoices(profile);
  // The source's own size and rate: a size the format is set to would be a
  // reason to encode.
  const std::pair<TFormatList, const char*> picks[] = {{flVideoEncoder, "Copy (no re-encoding)"},
                                                       {flAudioEncoder, "Copy (no re-encoding)"},
                                                       {flVideoSize, "Original"},
                                                       {flFrameRate, "Original"}};
  // Each choice is found by its text in the profile's own list, so a profile without that item
  // fails the test here instead of choosing something else.
  for (const auto& [list, text] : picks) {
    const auto& items = profile.List(list).Items;
    const auto found = std::find(items.begin(), items.end(), text);
    ASSERT_NE(found, items.end()) << text;
    choices[list] = ChooseItem(items, static_cast<int>(found - items.begin()));
  }
  // The choices are saved to the settings, where Start reads them for this format.
  SaveFormatChoices(global_, choices);
  batch_.SetFormatIndex(kMp4);

  const std::string copied = Copy("mkv_subtitle.mkv", "src/copied.mkv");
  const std::string cropped = Copy("mkv_subtitle.mkv", "src/cropped.mkv");
  batch_.AddFiles({copied, cropped});
  ASSERT_EQ(list_.Count(), 2);
  // Cropping 16 columns on each side of row 1 is a reason to encode its picture, while row 0 stays
  // a copy.
  list_.Row(1).Record.CropLeft = list_.Row(1).Record.CropRight = 16;
  ASSERT_TRUE(batch_.Start());
  RunToEnd();
  // The log and each job's end message are gathered so that a failed count shows why.
  std::string log;
  for (const std::string& line : view_.Log) log += line + "\n";
  for (const TJobEnd& end : view_.Ends) log += std::to_string(end.Row) + ": " + end.Message + "\n";
  EXPECT_EQ(view_.Summary.Finished, 2) << log;

  AVCodecID sourceVideo{}, sourceAudio{}, video{}, audio{};
  const std::vector<std::string> source = VideoPackets(copied, sourceVideo, sourceAudio);
  ASSERT_FALSE(source.empty());
  const std::vector<std::string> copiedPackets =
      VideoPackets(temp_.File("out/copied_(new).mp4"), video, audio);
  // An equal count and byte-for-byte equal packets show that row 0's picture was copied, not
  // re-encoded.
  EXPECT_EQ(copiedPackets.size(), source.size());
  EXPECT_TRUE(copiedPackets == source) << "the source's packets, byte for byte";
  EXPECT_EQ(video, sourceVideo);
  EXPECT_EQ(audio, sourceAudio);

  const std::vector<std::string> encoded = VideoPackets(temp_.File("out/cropped_(new).mp4"), video, audio);
  EXPECT_FALSE(encoded.empty());
  // The cropped row's picture is encoded with H.264, while its sound keeps the source's codec. The
  // log names the reason for each row by its file name.
  EXPECT_EQ(video, AV_CODEC_ID_H264) << "the format's first video encoder";
  EXPECT_EQ(audio, sourceAudio) << "the sound is still copied";
  EXPECT_NE(
      std::find(view_.Log.begin(), view_.Log.end(), "cropped.mkv: Video encoded: the picture is cropped"),
      view_.Log.end());
  EXPECT_NE(std::find(view_.Log.begin(), view_.Log.end(), "copied.mkv: Video copied (mpeg4), not re-encoded"),
            view_.Log.end());
}

// A volume other than 100% needs the sound decoded: with copy chosen the
// sound is encoded, with a log line why, and the picture is still copied.
TEST_F(BatchConvertTest, ACopyChoiceWithAChangedVolumeEncodesTheSound) {
  constexpr int kMp4 = 9;
  const TFormatProfile profile = ReadFormatProfile(TIniFile(global_.FormatIniFile()), kMp4);
  TFormatChoices choices = DefaultFormatChoices(profile);
  // The same copy choices as above plus a 150% volume. The volume alone forces the sound to be
  // encoded, while the picture is still copied.
  const std::pair<TFormatList, const char*> picks[] = {{flVideoEncoder, "Copy (no re-encoding)"},
                                                       {flAudioEncoder, "Copy (no re-encoding)"},
                                                       {flVideoSize, "Original"},
                                                       {flFrameRate, "Original"},
                                                       {flVolume, "150%"}};
  for (const auto& [list, text] : picks) {
    const auto& items = profile.List(list).Items;
    const auto found = std::find(items.begin(), items.end(), text);
    ASSERT_NE(found, items.end()) << text;
    choices[list] = ChooseItem(items, static_cast<int>(found - items.begin()));
  }
  SaveFormatChoices(global_, choices);
  batch_.SetFormatIndex(kMp4);
  batch_.AddFiles({Copy("mkv_subtitle.mkv", "src/louder.mkv")});
  ASSERT_TRUE(batch_.Start());
  RunToEnd();
  ASSERT_EQ(view_.Summary.Finished, 1);
  AVCodecID video{}, audio{};
  EXPECT_FALSE(VideoPackets(temp_.File("out/louder_(new).mp4"), video, audio).empty());
  // The picture keeps the source's MPEG-4 codec, and the sound is encoded as AAC, with a log line
  // saying why.
  EXPECT_EQ(video, AV_CODEC_ID_MPEG4) << "the picture is copied";
  EXPECT_EQ(audio, AV_CODEC_ID_AAC) << "the format's first audio encoder";
  EXPECT_NE(std::find(view_.Log.begin(), view_.Log.end(), "louder.mkv: Audio encoded: its volume is changed"),
            view_.Log.end());
}
