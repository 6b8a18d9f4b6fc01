// The encoded video prepared and encoded on threads of their own beside the
// job thread: the same files as with everything on the job thread, every
// picture encoded at the end of data, stop and pause while the queues are
// full, failures on the other threads, and the runs that keep the video on
// the job thread.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "tests/transcode/TranscodeTesting.h"

using testsupport::Fixture;

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  std::string failure;
  std::string bytes;
  bool pipelined = false;
  int dupFrames = 0, dropFrames = 0;
  int lastFrame = -1;  // the final progress report's picture count
  std::vector<std::pair<int, std::string>> lines;
};

// One conversion with the video path pipelined or not; setUp may change
// the session before the run.
Outcome Convert(const std::string& source, const std::string& output, const Options& options, bool pipeline,
                const std::function<void(TestSession&)>& setUp = {}) {
  Outcome outcome;
  {
    TestSession run;
    run.session.PipelineVideo = pipeline;
    run.session.MeasureCodecTime = true;  // tells which path the run took
    run.session.ProgressHandler = [&](TCustomFFmpeg&, int frameNumber, int, int, float, float, int64_t, int) {
      outcome.lastFrame = frameNumber;
    };
    run.Input(source);
    run.Output(output, options);
    if (setUp) setUp(run);
    outcome.failure = run.Run();
    outcome.pipelined = run.session.StageTimes.Pipelined;
    outcome.dupFrames = run.session.DuplicatedFrames();
    outcome.dropFrames = run.session.DroppedFrames();
    outcome.lines = run.lines;
  }
  if (std::filesystem::is_regular_file(output)) outcome.bytes = ReadBytes(output);
  return outcome;
}

// Holds the job thread in the pause gate on chosen calls until another
// thread lets it go, as the converter's pause does.
class TGate {
public:
  explicit TGate(std::function<bool(int call)> holdAt) : holdAt_(std::move(holdAt)) {}
  void Enter() {
    std::unique_lock<std::mutex> lock(lock_);
    if (!holdAt_(++calls_)) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
  }
  // Waits until the job thread is held (or the run ended), then runs
  // whileHeld and lets it go; false when the run ended first.
  bool ReleaseNext(const std::function<void()>& whileHeld = {}) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return held_ || ended_; });
    if (!held_) return false;
    if (whileHeld) whileHeld();
    held_ = false;
    changed_.notify_all();
    return true;
  }
  void End() {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    changed_.notify_all();
  }

private:
  std::function<bool(int)> holdAt_;
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool held_ = false;
  bool ended_ = false;
};

// A conversion whose encoder is far slower than decoding and scaling (small
// MPEG-4 pictures to large ones): the pipeline's queues stay full. The
// MPEG-4 encoder writes the same file every time (the H.264 encoder with its
// threads does not, with or without the pipeline).
const Options kSlowEncoder{{"s", "1280x960"}, {"vcodec", "mpeg4"}, {"qscale", "2"}, {"an", ""}};

}  // namespace

TEST_F(TranscodeTest, PipelinedVideoWritesTheSameFilesAsTheJobThreadAlone) {
  struct Case {
    const char* name;
    const char* source;
    const char* target;
    Options options;
  };
  const Case cases[] = {
      {"scaled FLV with MP3", "avi_mpeg4_mp3.avi", "out.flv", {{"s", "320x240"}, {"ar", "22050"}}},
      {"MPEG-4 and AAC in MP4", "mp4_h264_aac.mp4", "out.mp4", {{"s", "176x144"}, {"vcodec", "mpeg4"}}},
      {"crop and pad",
       "avi_mpeg4_mp3.avi",
       "crop.avi",
       {{"vcodec", "mpeg4"}, {"croptop", "16"}, {"cropleft", "8"}, {"padleft", "16"}, {"padbottom", "8"}}},
      {"fewer pictures per second (drops)",
       "avi_mpeg4_mp3.avi",
       "drop.wmv",
       {{"vcodec", "wmv2"}, {"acodec", "wmav2"}, {"r", "15"}}},
      {"more pictures per second (duplicates)",
       "flv_flv1_mp3.flv",
       "dup.mpg",
       {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"r", "50"}}},
      {"frame limit",
       "mp4_h264_aac.mp4",
       "limit.3gp",
       {{"s", "176x144"},
        {"vcodec", "h263"},
        {"vframes", "20"},
        {"acodec", "aac"},
        {"ar", "8000"},
        {"ac", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome alone =
        Convert(Fixture(c.source), folder.File(std::string("alone-") + c.target), c.options, false);
    const Outcome pipelined = Convert(Fixture(c.source), folder.File(c.target), c.options, true);
    ASSERT_EQ(alone.failure, "");
    ASSERT_EQ(pipelined.failure, "");
    EXPECT_FALSE(alone.pipelined);
    EXPECT_TRUE(pipelined.pipelined);
    ASSERT_FALSE(alone.bytes.empty());
    EXPECT_TRUE(pipelined.bytes == alone.bytes) << "the files differ";
    EXPECT_EQ(pipelined.dupFrames, alone.dupFrames);
    EXPECT_EQ(pipelined.dropFrames, alone.dropFrames);
    EXPECT_EQ(pipelined.lastFrame, alone.lastFrame);
    EXPECT_EQ(pipelined.lines, alone.lines);
  }
}

TEST_F(TranscodeTest, PipelinedVideoEncodesEveryQueuedPictureAtTheEndOfData) {
  // The queues are full when the data ends, and the H.264 encoder holds
  // back many pictures (look-ahead): every picture decoded is in the file.
  const std::string output = folder.File("end.mp4");
  const Outcome outcome = Convert(Fixture("avi_mpeg4_mp3.avi"), output,
                                  {{"s", "640x480"}, {"vcodec", "libx264"}, {"an", ""}}, true);
  ASSERT_EQ(outcome.failure, "");
  EXPECT_TRUE(outcome.pipelined);
  const std::vector<int> counters = PictureCounters(output);
  ASSERT_EQ(static_cast<int>(counters.size()), outcome.lastFrame);
  for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i], static_cast<int>(i)) << "picture " << i;
}

TEST_F(TranscodeTest, PipelinedVideoPausesAndStopsWhileItsQueuesAreFull) {
  const std::string reference = folder.File("reference.avi");
  const Outcome unpaused = Convert(Fixture("avi_mpeg4_mp3.avi"), reference, kSlowEncoder, true);
  ASSERT_EQ(unpaused.failure, "");

  struct Case {
    const char* name;
    int stopAt;  // the held call at which the run is stopped; 0 never
  };
  for (const Case& c : {Case{"paused every fifth iteration", 0}, Case{"stopped while paused", 4}}) {
    SCOPED_TRACE(c.name);
    const std::string output = folder.File("paused.avi");
    TGate gate([](int call) { return call % 5 == 0; });
    TestSession* session = nullptr;
    std::mutex sessionLock;
    std::thread releaser([&] {
      for (int held = 1; gate.ReleaseNext([&] {
             if (held++ != c.stopAt) return;
             std::lock_guard<std::mutex> guard(sessionLock);
             session->session.StopRequested = true;
           });) {
      }
    });
    const Outcome outcome =
        Convert(Fixture("avi_mpeg4_mp3.avi"), output, kSlowEncoder, true, [&](TestSession& run) {
          std::lock_guard<std::mutex> guard(sessionLock);
          session = &run;
          run.session.PauseGate = [&gate] { gate.Enter(); };
        });
    gate.End();
    releaser.join();
    ASSERT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.pipelined);
    if (c.stopAt == 0) {
      EXPECT_TRUE(outcome.bytes == unpaused.bytes) << "a pause changed the file";
    } else {
      // The file ends where the stop came, with its end written: every
      // picture counted before the stop is in it, in order.
      const std::vector<int> counters = PictureCounters(output);
      EXPECT_GT(outcome.lastFrame, 0);
      EXPECT_LT(outcome.lastFrame, unpaused.lastFrame);
      ASSERT_EQ(static_cast<int>(counters.size()), outcome.lastFrame);
      for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i], static_cast<int>(i));
    }
  }
}

// A first picture whose time lies days ahead (a damaged FLV, with the check
// that treats such a time as a discontinuity switched off) asks for
// millions of copies of it: the job thread then waits for room in the
// queue while the other threads encode copies. A stop from another thread
// ends the run, with the file's end written.
TEST_F(TranscodeTest, PipelinedVideoStopsWhileCopiesOfOnePictureFillItsQueues) {
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("flv", "flv", "libmp3lame", 3.0);
  recipe.sampleRate = 22050;
  const std::string clean = folder.File("clean.flv");
  ASSERT_TRUE(fixtures::WriteMedia(clean, recipe));
  const std::string damaged = folder.File("damaged.flv");
  ASSERT_TRUE(fixtures::WriteFlvTimeJump(clean, damaged));
  // Matroska takes timestamps days apart.
  const std::string output = folder.File("out.mkv");

  std::mutex lock;
  std::condition_variable changed;
  bool hooked = false, ended = false;
  TCustomFFmpeg* running = nullptr;
  // Stops the run once the job thread has handed a few pictures on, and
  // aborts the test program when the run does not end (it would hang).
  std::thread stopper([&] {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return hooked || ended; });
    if (ended) return;
    running->StopRequested = true;
    if (!changed.wait_for(guard, std::chrono::seconds(60), [&] { return ended; })) {
      std::fprintf(stderr, "the pipelined run does not end after a stop\n");
      std::abort();
    }
  });
  const Outcome outcome =
      Convert(damaged, output, {{"dts_delta_threshold", "0"}}, true, [&](TestSession& run) {
        running = &run.session;
        run.session.CustomHookHandler = [&](TCustomFFmpeg&, TBitmap&, int frameNumber, int64_t, bool& update,
                                            bool&) {
          update = false;
          if (frameNumber != 5) return;
          std::lock_guard<std::mutex> guard(lock);
          hooked = true;
          changed.notify_all();
        };
      });
  {
    std::lock_guard<std::mutex> guard(lock);
    ended = true;
    changed.notify_all();
  }
  stopper.join();
  ASSERT_EQ(outcome.failure, "");
  EXPECT_TRUE(outcome.pipelined);
  EXPECT_GT(outcome.dupFrames, 1000000);
  EXPECT_TRUE(fixtures_test::OpenMedia(output)) << "the stopped file's end is written";
}

TEST_F(TranscodeTest, PipelinedVideoFailsWithTheMessageOfItsOtherThreads) {
  // A second pass with the statistics of a first pass over 10 pictures
  // only: the encoder fails on the picture after them, on the encoder
  // thread when pipelined. The job fails with the same message as on the
  // job thread, and nothing waits for the stopped threads.
  const std::string log = folder.File("short-pass");
  const Options first{{"vcodec", "mpeg4"}, {"b", "200000"},      {"an", ""},
                      {"pass", "1"},       {"passlogfile", log}, {"vframes", "10"}};
  ASSERT_EQ(Convert(Fixture("avi_mpeg4_mp3.avi"), folder.File("first.avi"), first, false).failure, "");
  const Options second{{"vcodec", "mpeg4"}, {"b", "200000"}, {"an", ""}, {"pass", "2"}, {"passlogfile", log}};
  for (const bool pipeline : {false, true}) {
    SCOPED_TRACE(pipeline ? "pipelined" : "job thread");
    const Outcome outcome =
        Convert(Fixture("avi_mpeg4_mp3.avi"), folder.File("second.avi"), second, pipeline);
    EXPECT_EQ(outcome.failure, "Video encoding failed");
    EXPECT_EQ(outcome.pipelined, pipeline);
  }
  // A muxer that fails (a full disk) on the job thread while the pipeline's
  // queues are full: the run ends with the muxer's message.
  // Large pictures at a fine quantiser: far more than the I/O buffer holds.
  const Options toDisk{{"f", "flv"}, {"s", "1280x960"}, {"vcodec", "flv"}, {"qscale", "2"}, {"an", ""}};
  const Outcome full = Convert(Fixture("avi_mpeg4_mp3.avi"), "/dev/full", toDisk, true);
  EXPECT_TRUE(full.pipelined);
  EXPECT_EQ(full.failure.rfind("Could not write output file #0 (/dev/full)", 0), 0u) << full.failure;
}

TEST_F(TranscodeTest, RunsThatReadTheEncoderPerPictureKeepTheVideoOnTheJobThread) {
  struct Case {
    const char* name;
    Options options;
    bool secondInput;
    bool pipelined;
  };
  const std::string stats = folder.File("vstats.txt");
  const Case cases[] = {
      {"plain conversion", {}, false, true},
      {"file-size limit", {{"fs", "20000"}}, false, false},
      {"shortest input", {{"shortest", ""}}, false, false},
      {"statistics file", {{"vstats_file", stats}}, false, false},
      {"PSNR", {{"psnr", ""}}, false, false},
      {"two inputs", {}, true, false},
      {"no video", {{"vn", ""}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = folder.File("fallback.avi");
    Options options = c.options;
    options.insert(options.begin(), {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}});
    const Outcome outcome =
        Convert(Fixture("avi_mpeg4_mp3.avi"), output, options, true, [&](TestSession& run) {
          if (!c.secondInput) return;
          ASSERT_TRUE(run.session.OpenInputFile(Fixture("tone.wav"))) << run.session.LastError;
        });
    ASSERT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.pipelined, c.pipelined);
    const MediaSummary out = Summarize(output);
    ASSERT_TRUE(out.opened);
    if (c.options.empty() || c.secondInput) {
      EXPECT_EQ(out.video.packets, 75);
    }
  }
  // What each of them reads still comes out.
  std::ifstream statsFile(stats);
  std::string first;
  std::getline(statsFile, first);
  EXPECT_EQ(first.rfind("frame=", 0), 0u) << first;
}

TEST_F(TranscodeTest, CustomHookThatOnlyLooksSeesTheFirstPictureAndThenFew) {
  struct Case {
    const char* name;
    bool onlyLooks;
    int64_t intervalUs;
  };
  for (const Case& c : {Case{"every picture", false, 100000}, Case{"one per 100 ms", true, 100000},
                        Case{"one per hour", true, 3600LL * 1000000}}) {
    SCOPED_TRACE(c.name);
    const std::string output = folder.File("looked.mkv");
    std::vector<int> seen;  // frame numbers the handler was shown
    std::vector<int> counters;
    const Outcome outcome =
        Convert(Fixture("avi_mpeg4_mp3.avi"), output, {{"vcodec", "mpeg4"}, {"qscale", "2"}, {"an", ""}},
                true, [&](TestSession& run) {
                  run.session.CustomHookOnlyLooks = c.onlyLooks;
                  run.session.CustomHookIntervalUs = c.intervalUs;
                  run.session.CustomHookHandler = [&](TCustomFFmpeg&, TBitmap& bitmap, int frameNumber,
                                                      int64_t, bool& update, bool&) {
                    seen.push_back(frameNumber);
                    counters.push_back(fixtures::ReadFrameCounter(bitmap.Bits(), bitmap.Stride(),
                                                                  bitmap.Width(), bitmap.Height()));
                    // A handler that only looks cannot change the picture, whatever it does.
                    bitmap.Fill(255, 255, 255);
                    update = true;
                  };
                });
    ASSERT_EQ(outcome.failure, "");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(counters.front(), 0);
    const std::vector<fixtures_test::DecodedPicture> pictures = Pictures(output);
    ASSERT_EQ(pictures.size(), 75u);
    if (!c.onlyLooks) {
      EXPECT_EQ(seen.size(), 75u);
      EXPECT_GT(pictures[40].meanLuma, 230);  // painted white
      continue;
    }
    if (c.intervalUs > 1000000) {
      EXPECT_EQ(seen.size(), 1u);
    }
    EXPECT_LT(seen.size(), 75u / 2);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].counter, static_cast<int>(i));
  }
}
