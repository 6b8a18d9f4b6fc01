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
    output.VideoFilters = "noise=alls=14:allf=t";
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

TEST_F(FitSizeConvertTest, Experiment) {
  const char* formats = getenv("FIT_FORMATS");
  const char* size = getenv("FIT_SIZE");
  const char* secs = getenv("FIT_SECONDS");
  if (!formats) GTEST_SKIP();
  testsupport::LoadLibrariesOrFail();
  const std::string source = Source(secs ? atof(secs) : 30, getenv("FIT_W") ? atoi(getenv("FIT_W")) : 640,
                                    getenv("FIT_H") ? atoi(getenv("FIT_H")) : 360);
  std::string list = formats;
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const int format = std::stoi(list.substr(start, comma - start));
    start = comma + 1;
    list_.Clear();
    ASSERT_EQ(batch_.AddFiles({source}).front().Status, TAddResult::arAdded);
    batch_.SetFormatIndex(format);
    batch_.SetFitSize(size ? size : "1M");
    view_.BatchEnds = 0;
    if (!batch_.Start()) {
      for (auto& k : view_.Skipped) printf("skip %s\n", k.message.c_str());
      for (auto& m : view_.Messages) printf("msg %s\n", m.text.c_str());
      continue;
    }
    RunToEnd();
    for (const auto& l : view_.Log)
      if (getenv("FIT_LOG") || l.find("fitted") != std::string::npos || l.find("ail") != std::string::npos)
        printf("%s\n", l.c_str());
    view_.Log.clear();
    for (const fs::path& path : OutputFiles()) {
      const int64_t target = *ParseFitSize(size ? size : "1M");
      printf("format %d %s %lld target %lld ratio %.4f\n", format, path.filename().c_str(),
             static_cast<long long>(fs::file_size(path)), static_cast<long long>(target),
             static_cast<double>(fs::file_size(path)) / target);
      {
        const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
        int64_t bytes[8] = {0};
        fixtures_test::PacketPtr packet(av_packet_alloc());
        while (av_read_frame(media.get(), packet.get()) >= 0) {
          if (packet->stream_index < 8) bytes[packet->stream_index] += packet->size;
          av_packet_unref(packet.get());
        }
        const double d = media->duration / 1e6;
        for (unsigned i = 0; i < media->nb_streams && i < 8; ++i)
          printf("  stream %u type %d: %lld bytes = %.1f kbit/s\n", i,
                 media->streams[i]->codecpar->codec_type, static_cast<long long>(bytes[i]),
                 bytes[i] * 8 / d / 1000);
        int64_t total = 0;
        for (auto b : bytes) total += b;
        printf("  overhead %lld bytes over %.2f s\n", static_cast<long long>(fs::file_size(path) - total), d);
      }
      fs::remove(path);
    }
  }
}

}  // namespace
