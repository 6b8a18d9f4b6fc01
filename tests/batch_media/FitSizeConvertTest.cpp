// Fitting outputs into a size on generated media: the written file lands
// within 2% under the target in the formats with a bit-rate control, and
// targets that cannot be met are refused at Start with nothing written.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Batch.h"
#include "app/FitSize.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/session/CustomFFmpeg.h"
#include "tests/batch/BatchTesting.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using batchtest::RecordingView;
using testsupport::TempFolder;

class FitView : public RecordingView {
public:
  void ConverterLog(int, TLogLevel, const std::string& text) override {
    Log.push_back("[converter] " + text);
  }
};

class FitSizeConvertTest : public ::testing::Test {
protected:
  FitSizeConvertTest() {
    global_.SetMainIniFile(temp_.File("config/tovrinflvvideoconverter.ini"));
    global_.SetFormatIniFile(testsupport::ProgramFolder() + "/tovrinflvformat.ini");
    global_.SetProductName(kProductName);
    global_.SetDefaultFolder(temp_.File("home/dorozovizarizu"));
    WriteSetting(global_, settings::OutPutDir, temp_.File("out"));
    batch_.SetWakeUp([this] { waker_.Wake(); });
  }

  // A source of that length with a moving, grainy picture (as a camera
  // records it: the grain is what makes an encoder spend its bits) and a
  // tone. Made once per length for the whole program.
  static std::string Source(double seconds, int width = 640, int height = 360) {
    static std::map<std::string, std::string> made;
    static TempFolder folder;
    const std::string key =
        std::to_string(seconds) + "@" + std::to_string(width) + "x" + std::to_string(height);
    std::string& path = made[key];
    if (!path.empty()) return path;
    const std::string clean = folder.File("clean" + std::to_string(made.size()) + ".mkv");
    fixtures::MediaSpec recipe = fixtures::SmallRecipe("matroska", "mpeg4", "mp2", seconds);
    recipe.width = width;
    recipe.height = height;
    std::string error;
    EXPECT_TRUE(fixtures::WriteMedia(clean, recipe, &error)) << error;
    path = folder.File("source" + std::to_string(made.size()) + ".mkv");
    TCustomFFmpeg session;
    session.InitSession();
    TInputOptions input;
    input.FileName = clean;
    ApplyInputOptions(session, input);
    EXPECT_TRUE(session.OpenInputFile(clean)) << session.LastError;
    TOutputOptions output;
    output.FileName = path;
    output.VideoCodec = "mpeg4";
    output.ExtOptions = "qscale=3";
    output.VideoFilters = "noise=alls=3:allf=t";
    output.AudioCodec = "mp2";
    output.AudioBitrate = 192000;
    ApplyOutputOptions(session, output);
    EXPECT_TRUE(session.OpenOutputFile(path)) << session.LastError;
    session.RunTranscode();
    session.CloseOpenEncoders();
    session.CloseOpenDecoders();
    session.ReleaseSession();
    return path;
  }

  void RunToEnd() {
    while (view_.BatchEnds == 0) {
      ASSERT_TRUE(waker_.Wait()) << "the batch did not end";
      batch_.Drain();
    }
  }

  void Reset() {
    batch_.Clear();
    view_ = FitView();
    batch_.SetFitSize("");
  }

  void Add(const std::string& source, int format) {
    batch_.SetFormatIndex(format);
    ASSERT_EQ(batch_.AddFiles({source}).front().Status, TAddResult::arAdded);
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  std::vector<fs::path> OutputFiles() const {
    std::vector<fs::path> names;
    if (!fs::exists(temp_.File("out"))) return names;
    for (const auto& entry : fs::directory_iterator(temp_.File("out"))) names.push_back(entry.path());
    return names;
  }

  TempFolder temp_;
  TGlobalObject global_;
  DIZAVUrevadado converter_;
  TFileList list_;
  FitView view_;
  TBatchConverter batch_{converter_, list_, global_, view_, nullptr};
  batchtest::Waker waker_;
};

TEST_F(FitSizeConvertTest, LandsWithinTwoPercentUnderTheTarget) {
  testsupport::LoadLibrariesOrFail();
  const std::string source = Source(30, 320, 240);
  const int64_t target = *ParseFitSize("1.4M");
  // MP4 with H.264 (classic and today's), Matroska (whose stored choice
  // copies: fitting encodes); FLV, whose encoder stopped at its quantiser
  // floor with room left.
  for (const int format : {9, kClassicFormatCount, kClassicFormatCount + 4, 0}) {
    SCOPED_TRACE("format " + std::to_string(format));
    Reset();
    Add(source, format);
    batch_.SetFitSize("1.4M");
    ASSERT_TRUE(batch_.Start());
    RunToEnd();
    ASSERT_EQ(view_.Summary.Finished, 1) << Joined(view_.Log);
    const std::vector<fs::path> outputs = OutputFiles();
    ASSERT_EQ(outputs.size(), 1u) << "the statistics files of the passes are gone";
    const double ratio = static_cast<double>(fs::file_size(outputs[0])) / static_cast<double>(target);
    EXPECT_LE(ratio, 1.0);
    EXPECT_GE(ratio, 0.98) << Joined(view_.Log);
    fs::remove(outputs[0]);
  }
}

TEST_F(FitSizeConvertTest, AnAv1OutputIsMeasuredBeforeItIsWritten) {
  testsupport::LoadLibrariesOrFail();
  // SVT-AV1 has no statistics pass and, asked a rate in one pass, spends a
  // fraction of it (a third of the size before the measures). The measures
  // bring it under the target and near it; how near over lengths and sizes
  // is the fit benchmark's to say (the encoder varies about half a percent
  // from one run to the next).
  const std::string source = Source(30, 320, 240);
  const int64_t target = *ParseFitSize("1.4M");
  Add(source, kClassicFormatCount + 3);
  batch_.SetFitSize("1.4M");
  ASSERT_TRUE(batch_.Start());
  RunToEnd();
  const std::string log = Joined(view_.Log);
  ASSERT_EQ(view_.Summary.Finished, 1) << log;
  const std::vector<fs::path> outputs = OutputFiles();
  ASSERT_EQ(outputs.size(), 1u) << "only the file: the measures write nothing";
  const double ratio = static_cast<double>(fs::file_size(outputs[0])) / static_cast<double>(target);
  EXPECT_LE(ratio, 1.0) << log;
  EXPECT_GE(ratio, 0.95) << log;
  EXPECT_NE(log.find("Measuring 1 of at most"), std::string::npos) << log;
  EXPECT_NE(log.find("Writing the file with the video at"), std::string::npos) << log;
}

TEST_F(FitSizeConvertTest, AMissedSizeIsSaidInTheLog) {
  testsupport::LoadLibrariesOrFail();
  // 3GP's 176x144 pictures at 15 per second cannot take the rate 2.8 MB
  // leaves over 30 s: the file lands well under, and the log says so.
  const std::string source = Source(30, 320, 240);
  Add(source, 3);
  batch_.SetFitSize("2.8M");
  ASSERT_TRUE(batch_.Start());
  RunToEnd();
  ASSERT_EQ(view_.Summary.Finished, 1) << Joined(view_.Log);
  const std::vector<fs::path> outputs = OutputFiles();
  ASSERT_EQ(outputs.size(), 1u);
  const double ratio =
      static_cast<double>(fs::file_size(outputs[0])) / static_cast<double>(*ParseFitSize("2.8M"));
  ASSERT_LT(ratio, 0.98);
  const std::string log = Joined(view_.Log);
  EXPECT_NE(log.find("The file came to " + std::to_string(fs::file_size(outputs[0])) + " bytes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("did not spend all of its"), std::string::npos) << log;
}

TEST_F(FitSizeConvertTest, SizesThatCannotBeMetAreRefusedAtStartWithNothingWritten) {
  testsupport::LoadLibrariesOrFail();
  const std::string source = Source(30, 320, 240);
  struct Case {
    std::string size;
    int trimMs;
    std::string says;
  };
  const Case cases[] = {
      {"300K", 0, "the sound alone takes"},
      {"700K", 0, "too small for a watchable picture"},
      {"0", 0, "is no size"},
      {"big", 0, "is no size"},
      {"1M", 800, "under one second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Reset();
    Add(source, kClassicFormatCount);
    if (c.trimMs > 0) list_.Row(0).Record.TrimLength = TMediaTime(c.trimMs);
    list_.Row(0).Record.FitSize = c.size;
    EXPECT_FALSE(batch_.Start());
    ASSERT_EQ(view_.Skipped.size(), 1u);
    EXPECT_NE(view_.Skipped[0].message.find(c.says), std::string::npos) << view_.Skipped[0].message;
    if (c.says != "is no size" && c.trimMs == 0)
      EXPECT_NE(view_.Skipped[0].message.find("smallest sensible size is"), std::string::npos);
    EXPECT_TRUE(OutputFiles().empty());
  }
}

}  // namespace
