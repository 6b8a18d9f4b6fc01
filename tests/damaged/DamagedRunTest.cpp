// Damaged input at scale: generated files in many containers, cut at many
// points, bit-flipped, with zeroed headers and header fields set to absurd
// values, each converted to FLV under a time limit. No crash (the sanitizer
// build stops at the first report), no hang, and no half-written or empty
// file left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "engine/binding/MediaLibraries.h"
#include "engine/session/CustomFFmpeg.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Seconds a conversion may take before it is stopped (a sanitizer build is
// several times slower than a plain one), and after the stop.
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(15);

struct Source {
  const char* name;  // file name, its extension picks the muxer's file type
  fixtures::MediaSpec recipe;
};

fixtures::MediaSpec Recipe(const char* muxer, const char* video, const char* audio) {
  fixtures::MediaSpec recipe;
  recipe.muxer = muxer;
  recipe.videoCodec = video;
  recipe.audioCodec = audio;
  recipe.width = 96;
  recipe.height = 72;
  recipe.seconds = 0.8;
  recipe.gopSize = 5;
  return recipe;
}

std::vector<Source> Sources() {
  fixtures::MediaSpec mkv = Recipe("matroska", "libx264", "libvorbis");
  mkv.subtitles = true;
  fixtures::MediaSpec threeGp = Recipe("3gp", "h263", "libopencore_amrnb");
  threeGp.width = 128;
  threeGp.height = 96;
  threeGp.sampleRate = 8000;
  threeGp.channels = 1;
  fixtures::MediaSpec ts = Recipe("mpegts", "mpeg2video", "mp2");
  ts.programs = 2;
  return {{"avi.avi", Recipe("avi", "mpeg4", "libmp3lame")},
          {"flv.flv", Recipe("flv", "flv", "libmp3lame")},
          {"mp4.mp4", Recipe("mp4", "libx264", "aac")},
          {"mov.mov", Recipe("mov", "mpeg4", "aac")},
          {"mkv.mkv", mkv},
          {"ts.ts", ts},
          {"mpg.mpg", Recipe("mpeg", "mpeg1video", "mp2")},
          {"wmv.wmv", Recipe("asf", "wmv2", "wmav2")},
          {"3gp.3gp", threeGp},
          {"wav.wav", Recipe("wav", "", "pcm_s16le")}};
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The damaged copies of one file: name and bytes.
std::vector<std::pair<std::string, std::vector<char>>> Variants(const std::vector<char>& clean) {
  std::vector<std::pair<std::string, std::vector<char>>> variants;
  const size_t size = clean.size();
  // Cut short at 24 points, the first ones inside the headers.
  for (size_t cut : {64, 200, 512, 1024, 2048, 4096})
    if (cut < size)
      variants.emplace_back("cut at byte " + std::to_string(cut),
                            std::vector<char>(clean.begin(), clean.begin() + cut));
  for (int percent = 5; percent < 100; percent += 5)
    variants.emplace_back("cut at " + std::to_string(percent) + "%",
                          std::vector<char>(clean.begin(), clean.begin() + size * percent / 100));
  std::mt19937 random(20261212);
  // Bytes changed anywhere, a few or many.
  for (int flips : {1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}) {
    std::vector<char> bytes = clean;
    std::uniform_int_distribution<size_t> at(0, size - 1);
    for (int i = 0; i < flips; ++i) bytes[at(random)] ^= static_cast<char>(1 << (random() % 8));
    variants.emplace_back(std::to_string(flips) + " bits flipped", std::move(bytes));
  }
  // A zeroed run of the headers.
  for (size_t start : {0, 4, 16, 64, 256}) {
    std::vector<char> bytes = clean;
    for (size_t i = start; i < std::min(size, start + 64); ++i) bytes[i] = 0;
    variants.emplace_back("zeroed from byte " + std::to_string(start), std::move(bytes));
  }
  // Header fields (sizes, counts, dimensions) set to absurd values: 32-bit
  // words of the first kilobyte made all ones, or the largest positive.
  for (int word = 0; word < 12; ++word) {
    std::vector<char> bytes = clean;
    std::uniform_int_distribution<size_t> at(0, std::min<size_t>(size, 1024) - 4);
    for (int k = 0; k < 3; ++k) {
      const size_t position = at(random);
      const char value[4] = {'\xff', '\xff', '\xff', word % 2 ? '\x7f' : '\xff'};
      std::copy(value, value + 4, bytes.begin() + position);
    }
    variants.emplace_back("absurd header words, set " + std::to_string(word), std::move(bytes));
  }
  return variants;
}

// Converts one file to FLV (at a sample rate FLV takes, as the format's
// profile does) with a watchdog: a conversion still running at
// the time limit is stopped; one that does not end after the stop fails the
// test program at once (it would hang the run).
std::string ConvertWithLimit(const std::string& input, const std::string& output, bool& timedOut) {
  TCustomFFmpeg session;
  session.InitSession();
  std::string failure;
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  timedOut = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (changed.wait_for(lock, kTimeLimit, [&] { return finished; })) return;
    timedOut = true;
    session.StopRequested = true;
    if (!changed.wait_for(lock, kStopLimit, [&] { return finished; })) {
      std::fprintf(stderr, "conversion of %s does not end after a stop\n", input.c_str());
      std::abort();
    }
  });
  const bool opened = session.OpenInputFile(input);
  if (opened) session.ParseOption("ar", "22050");
  if (!opened) {
    failure = "open: " + session.LastError;
  } else if (!session.OpenOutputFile(output)) {
    failure = "output: " + session.LastError;
  } else {
    try {
      session.RunTranscode();
    } catch (const FFMpegException& e) {
      failure = e.what();
    }
  }
  session.CloseOpenEncoders();
  session.CloseOpenDecoders();
  session.ReleaseSession();
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  changed.notify_all();
  watchdog.join();
  return failure;
}

class DamagedRunTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    testsupport::LoadLibrariesOrFail();
    FF.av_log_set_level(AV_LOG_QUIET);
  }
  testsupport::TempFolder folder;
};

TEST_P(DamagedRunTest, EveryDamagedCopyConvertsOrFailsCleanly) {
  const Source source = Sources()[static_cast<size_t>(GetParam())];
  const std::string clean = folder.File(source.name);
  std::string error;
  ASSERT_TRUE(fixtures::WriteMedia(clean, source.recipe, &error)) << error;
  const std::vector<char> bytes = ReadBytes(clean);
  ASSERT_GT(bytes.size(), 1000u);
  const std::string extension = fs::path(source.name).extension();
  const std::string damaged = folder.File("damaged" + extension);
  const fs::path outputs = folder.File("out");
  fs::create_directories(outputs);
  int converted = 0, failed = 0;
  std::map<std::string, int> reasons;  // failure messages without the file names
  const auto variants = Variants(bytes);
  EXPECT_GE(variants.size(), 50u);
  for (const auto& [name, content] : variants) {
    SCOPED_TRACE(std::string(source.name) + ", " + name);
    WriteBytes(damaged, content);
    const std::string output = (outputs / "out.flv").string();
    bool timedOut = false;
    const std::string failure = ConvertWithLimit(damaged, output, timedOut);
    EXPECT_FALSE(timedOut) << "over the time limit";
    (failure.empty() ? converted : failed) += 1;
    if (!failure.empty()) {
      std::string reason = failure;
      for (const std::string& path : {damaged, output})
        for (size_t at; (at = reason.find(path)) != std::string::npos;)
          reason.replace(at, path.size(), "FILE");
      reasons[reason.substr(0, 100)] += 1;
    }
    // A converted file is there and not empty; a failure leaves nothing.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outputs)) left.push_back(entry.path().filename());
    if (failure.empty()) {
      EXPECT_EQ(left, std::vector<std::string>{"out.flv"});
      EXPECT_GT(fs::exists(output) ? fs::file_size(output) : 0, 0u);
    } else {
      EXPECT_TRUE(left.empty()) << failure;
    }
    fs::remove(output);
  }
  // The damage is spread: some copies still convert, some cannot.
  EXPECT_GT(converted, 0);
  EXPECT_GT(failed, 0);
  std::printf("%s: %zu damaged copies, %d converted, %d failed\n", source.name, variants.size(), converted,
              failed);
  for (const auto& [reason, count] : reasons) std::printf("  %3d x %s\n", count, reason.c_str());
}

INSTANTIATE_TEST_SUITE_P(Containers, DamagedRunTest, ::testing::Range(0, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = Sources()[static_cast<size_t>(info.param)].name;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
