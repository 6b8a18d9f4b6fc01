// Even loudness through the batch: tones and speech-like noise at different
// levels come out at the target (within 1 LU) with their true peak at most
// -1 dBTP, measured back; silence gets no gain; a file without sound says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Batch.h"
#include "app/FormatProfiles.h"
#include "app/Settings.h"
#include "engine/probe/Loudness.h"
#include "tests/batch/BatchTesting.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/probe/LoudnessSignals.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using batchtest::RecordingView;
using testsupport::TempFolder;

// Format indices given to SetFormatIndex; kMp4H264 is the first index past the classic formats.
constexpr int kMp3 = 16;
constexpr int kMp4H264 = kClassicFormatCount;

class LoudView : public RecordingView {
public:
  // Keeps the converter's text as it comes, with no prefix, so Logged can search it for phrases.
  void ConverterLog(int, TLogLevel, const std::string& text) override { Log.push_back(text); }
};

class LoudnessConvertTest : public ::testing::Test {
protected:
  // Writes settings into the temporary folder with outputs sent to its "out" folder; the wake-up
  // hook lets the tests sleep in waker_.Wait until the batch has events to drain.
  LoudnessConvertTest() {
    global_.SetMainIniFile(temp_.File("config/tovrinflvvideoconverter.ini"));
    global_.SetFormatIniFile(testsupport::ProgramFolder() + "/tovrinflvformat.ini");
    global_.SetProductName(kProductName);
    global_.SetDefaultFolder(temp_.File("home/dorozovizarizu"));
    WriteSetting(global_, settings::OutPutDir, temp_.File("out"));
    batch_.SetWakeUp([this] { waker_.Wake(); });
  }

  // Converts the file to the format at that loudness; the output's path.
  std::string Convert(const std::string& source, int format, const std::string& lufs) {
    // Clearing the batch and replacing the view makes each call see only its own log, skips and
    // summary, so one test can convert twice.
    batch_.Clear();
    view_ = LoudView();
    batch_.SetFormatIndex(format);
    batch_.SetLoudness(lufs);
    EXPECT_EQ(batch_.AddFiles({source}).front().Status, TAddResult::arAdded);
    EXPECT_TRUE(batch_.Start());
    // Drain handles the batch's queued events on this thread; the loop ends once the view has
    // counted the end of the batch.
    while (view_.BatchEnds == 0) {
      // A failed wait returns an empty path, which the callers' ASSERT_FALSE(output.empty()) turns
      // into a failure.
      if (!waker_.Wait()) return {};
      batch_.Drain();
    }
    EXPECT_EQ(view_.Summary.Finished, 1);
    // One row was added, so the first job output is that row's file; empty if the job wrote none.
    return batch_.JobOutputs().empty() ? std::string() : batch_.JobOutputs().front();
  }

  bool Logged(const std::string& part) const {
    // True when any log line contains part anywhere in it.
    return std::any_of(view_.Log.begin(), view_.Log.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }

  TempFolder temp_;
  TGlobalObject global_;
  DIZAVUrevadado converter_;
  TFileList list_;
  LoudView view_;
  TBatchConverter batch_{converter_, list_, global_, view_, nullptr};
  batchtest::Waker waker_;
};

TEST_F(LoudnessConvertTest, TonesAndSpeechComeOutAtTheTargetUnderTheCeiling) {
  testsupport::LoadLibrariesOrFail();
  struct Case {
    std::string name;
    std::vector<int16_t> samples;
    std::string target;
    int format;
  };
  const Case cases[] = {
      {"quiet_tone", loudtest::Tone(12, -35), "-16", kMp3},         // a gain up
      {"loud_tone", loudtest::Tone(12, -3), "-23", kMp3},           // a gain down
      {"speech", loudtest::SpeechLikeNoise(15, -30), "-14", kMp3},  // its peaks need levelling
      {"speech_video", loudtest::SpeechLikeNoise(15, -20), "-16", kMp4H264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = temp_.File(c.name + ".wav");
    loudtest::WriteWav(source, c.samples, 48000, 2);
    const std::string output = Convert(source, c.format, c.target);
    ASSERT_FALSE(output.empty());
    // rfind with position 0 is a prefix test: rows named "speech..." expect the levelling message,
    // the tones a plain gain.
    EXPECT_TRUE(Logged(c.name.rfind("speech", 0) == 0 ? "levelled" : "a gain of"));
    TLoudnessRequest request;
    request.FileName = output;
    const TLoudness m = MeasureLoudness(request);
    ASSERT_TRUE(m.Measured) << m.Error;
    EXPECT_NEAR(m.Integrated, std::stod(c.target), 1.0) << LoudnessText(m);
    EXPECT_LE(m.TruePeak, -1.0) << LoudnessText(m);
    // The levelling filter holds the sound back a while: none of it is lost.
    const fixtures_test::InputPtr media = fixtures_test::OpenMedia(output);
    ASSERT_TRUE(media);
    // The samples are interleaved stereo: a count of 1,440,000 gives 1,440,000 / 2 / 48000 = 15
    // seconds.
    const double seconds = static_cast<double>(c.samples.size()) / 2 / 48000;
    // The duration is in AV_TIME_BASE units; 0.15 s of slack allows for the delay the levelling
    // adds.
    EXPECT_NEAR(static_cast<double>(media->duration) / AV_TIME_BASE, seconds, 0.15);
    fs::remove(output);
  }
}

TEST_F(LoudnessConvertTest, SilenceGetsNoGainAndAFileWithoutSoundSaysSo) {
  testsupport::LoadLibrariesOrFail();
  const std::string silence = temp_.File("silence.wav");
  // 48000 * 2 * 4 = 384,000 zero samples: four seconds of stereo silence.
  loudtest::WriteWav(silence, std::vector<int16_t>(48000 * 2 * 4, 0), 48000, 2);
  const std::string output = Convert(silence, kMp3, "-16");
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(Logged("silent: no gain applied"));

  // The output path is ignored here; only the log line is checked.
  Convert(testsupport::Fixture("video_only.avi"), kMp4H264, "-16");
  EXPECT_TRUE(Logged("no sound to bring to -16 LUFS"));
}

}  // namespace
