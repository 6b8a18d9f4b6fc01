// Runs that end between opening their encoders and draining them: a stop
// before the first picture or after a few, and a muxer that cannot write.
// The AV1 encoder waits at its release for an end of stream it was never
// given; every such run must still end and release its session.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/binding/EncoderRelease.h"
#include "engine/binding/MediaPtr.h"
#include "tests/transcode/TranscodeTesting.h"

using testsupport::Fixture;

namespace {

// Aborts the test program when the scope is not left in time: a run that
// hangs in the release of its encoders would otherwise block the suite.
class THangWatch {
public:
  explicit THangWatch(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~THangWatch() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

private:
  void Watch() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!changed_.wait_for(guard, std::chrono::seconds(120), [this] { return ended_; })) {
      std::fprintf(stderr, "%s does not end: the release of its encoders hangs\n", what_.c_str());
      std::abort();
    }
  }

  std::string what_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread thread_;
};

bool HaveAv1Encoder() {
  return FF.avcodec_find_encoder_by_name("libsvtav1") != nullptr;
}

// The fastest preset keeps the encoder quick on a small machine.
const Options kAv1{{"f", "webm"}, {"vcodec", "libsvtav1"}, {"preset", "12"}, {"an", ""}};

}  // namespace

TEST_F(TranscodeTest, Av1RunsThatEndBeforeTheirLastPictureReleaseTheirEncoder) {
  if (!HaveAv1Encoder()) GTEST_SKIP() << "no AV1 encoder installed";
  struct Case {
    const char* name;
    int stopAtIteration;  // 1: before the first picture; 0: never
    bool toFullDisk;
  };
  const Case cases[] = {
      {"stopped before the first picture", 1, false},
      {"stopped after a few pictures", 6, false},
      {"stopped half way", 50, false},
      {"written to a full disk", 0, true},
  };
  for (const Case& c : cases) {
    for (const bool pipeline : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipeline ? ", pipelined" : ", on the job thread"));
      const std::string output = c.toFullDisk ? "/dev/full" : folder.File("early.webm");
      std::string failure;
      bool completed = true;
      {
        THangWatch watch(c.name);
        TestSession run;
        run.session.PipelineVideo = pipeline;
        run.Input(Fixture("avi_mpeg4_mp3.avi"));
        run.Output(output, kAv1);
        int iteration = 0;
        run.session.PauseGate = [&] {
          if (++iteration == c.stopAtIteration) run.session.StopRequested = true;
        };
        failure = run.Run();
        completed = run.session.CompletedNormally;
        // The session (and with it every encoder) is released here.
      }
      if (c.toFullDisk) {
        EXPECT_EQ(failure.rfind("Could not write", 0), 0u) << failure;
        continue;
      }
      EXPECT_EQ(failure, "");
      EXPECT_FALSE(completed);
      if (c.stopAtIteration > 6) {
        // The pictures before the stop are in a file whose end is written.
        const MediaSummary out = Summarize(output);
        ASSERT_TRUE(out.opened);
        EXPECT_EQ(out.video.codec, "av1");
        EXPECT_GT(out.video.packets, 0);
      }
      std::filesystem::remove(output);
    }
  }
}

// The owner of an encoder context settles it on its own: an AV1 encoder
// opened and then freed, with no picture or with pictures and no end of
// stream, is released; a settled encoder is not fed again.
TEST_F(TranscodeTest, Av1EncoderOwnerReleasesAnUndrainedEncoder) {
  const AVCodec* codec = FF.avcodec_find_encoder_by_name("libsvtav1");
  if (!codec) GTEST_SKIP() << "no AV1 encoder installed";
  auto open = [codec] {
    CodecContextPtr encoder(FF.avcodec_alloc_context3(codec));
    encoder->width = 160;
    encoder->height = 120;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 25};
    encoder->framerate = AVRational{25, 1};
    AVDictionary* options = nullptr;
    FF.av_dict_set(&options, "preset", "12", 0);
    const int opened = FF.avcodec_open2(encoder.get(), codec, &options);
    FF.av_dict_free(&options);
    EXPECT_GE(opened, 0);
    return encoder;
  };
  THangWatch watch("an undrained AV1 encoder");
  for (const int pictures : {0, 3}) {
    SCOPED_TRACE(pictures);
    CodecContextPtr encoder = open();
    ASSERT_TRUE(EncoderNeedsEndOfStream(encoder.get()));
    FramePtr picture(FF.av_frame_alloc());
    picture->width = 160;
    picture->height = 120;
    picture->format = AV_PIX_FMT_YUV420P;
    ASSERT_GE(FF.av_frame_get_buffer(picture.get(), 0), 0);
    for (int i = 0; i < pictures; ++i) {
      picture->pts = i;
      ASSERT_GE(FF.avcodec_send_frame(encoder.get(), picture.get()), 0);
    }
    SettleEncoder(encoder.get());
    // Settled: the end of the stream was sent, so nothing more is taken.
    EXPECT_EQ(FF.avcodec_send_frame(encoder.get(), picture.get()), AVERROR_EOF);
    SettleEncoder(encoder.get());  // a second time does nothing
  }
  // Freed by the owner with nothing sent at all.
  open().reset();
}
