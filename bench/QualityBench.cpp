// Today's video formats at their profiles' defaults on 1080p footage: the
// SSIM of the converted pictures against the source's, the bit rate, and the
// time against what two processors allow.
//
// The footage is made here: 1920x1080 at 25 fps, a moving pattern of soft
// shapes and fine detail under a light sensor noise (new in every picture),
// stored almost losslessly as H.264 in Matroska, so the encoders meet the
// kind of detail that costs bits in camera footage. SSIM is computed on the
// luma of every picture, over 8x8 blocks with the usual constants.
//
// Usage: bench_quality [--media FOLDER] [--seconds 10] [--only LIST]
//   [--quality Q]   (replaces the profiles' default quality in every run)
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/component/FFmpegJob.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080, kRate = 25;

// Command-line choices; an empty quality keeps each profile's own default, and an empty only list
// runs every format.
struct Settings {
  std::string mediaFolder = "bench-media";
  int seconds = 10;
  std::vector<std::string> only;
  std::string quality;
};

// Mixes the bits of a per-pixel index so that neighbouring pixels and pictures get grain values
// with no visible pattern.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// One picture of the footage, 4:2:0.
void DrawPicture(AVFrame* frame, int n) {
  // Time in seconds of picture n, which moves every pattern; for example, picture 50 is at t =
  // 2.0.
  const double t = n / static_cast<double>(kRate);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < kWidth; ++x) {
      const double soft = 50 * std::sin(x * 0.006 + t * 0.8) * std::cos(y * 0.009 - t * 0.5) +
                          25 * std::sin((x + 2 * y) * 0.002 + t * 0.3);
      const double detail = 18 * std::sin((x + t * 90) * 0.35) * std::sin((y - t * 40) * 0.29);
      // Hash(...) % 5 - 2 gives grain from -2 to +2; the index (n * kHeight + y) * kWidth + x is
      // different for each pixel of each picture, so the noise changes every picture.
      const double grain =
          static_cast<double>(Hash(static_cast<uint32_t>((n * kHeight + y) * kWidth + x)) % 5) - 2;
      // At x = y = n = 0 both waves are 0, so luma is 120 plus grain, 118 to 122; the sum can
      // reach about 120 ± 95, and the clamp keeps it in the 16..235 video range.
      row[x] = static_cast<uint8_t>(std::clamp(120 + soft + detail + grain, 16.0, 235.0));
    }
  }
  // The chroma planes are half size each way for 4:2:0; U changes only along x and V only along y,
  // both within 88..168.
  for (int y = 0; y < kHeight / 2; ++y) {
    uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
    uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
    for (int x = 0; x < kWidth / 2; ++x) {
      u[x] = static_cast<uint8_t>(128 + 40 * std::sin(x * 0.01 + t));
      v[x] = static_cast<uint8_t>(128 + 40 * std::cos(y * 0.013 - t * 0.7));
    }
  }
}

std::string Footage(const Settings& settings) {
  std::filesystem::create_directories(settings.mediaFolder);
  // The file name carries the length, so footage made for one --seconds is reused on later runs
  // with the same value and never mistaken for another length.
  const std::string path = settings.mediaFolder + "/footage1080-" + std::to_string(settings.seconds) + ".mkv";
  if (std::filesystem::exists(path)) return path;
  std::fprintf(stderr, "making %s\n", path.c_str());
  AVFormatContext* out = nullptr;
  avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str());
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = kWidth;
  enc->height = kHeight;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = AVRational{1, kRate};
  enc->framerate = AVRational{kRate, 1};
  // A key frame every 250 pictures, which is every 10 s at 25 fps.
  enc->gop_size = 250;
  // Matroska keeps the codec headers in the stream's extradata, so the encoder is asked for global
  // headers before it is opened.
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // CRF 8 is close to lossless, so the SSIM measured later shows the converted format's losses
  // rather than those of the footage.
  av_opt_set(enc->priv_data, "crf", "8", 0);
  av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
  if (avcodec_open2(enc, codec, nullptr) < 0) std::exit(1);
  AVStream* stream = avformat_new_stream(out, nullptr);
  avcodec_parameters_from_context(stream->codecpar, enc);
  stream->time_base = enc->time_base;
  avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (avformat_write_header(out, nullptr) < 0) std::exit(1);
  AVFrame* frame = av_frame_alloc();
  frame->format = enc->pix_fmt;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  // Writes every packet the encoder has ready; it is called after each picture and once more after
  // the flush, rescaling times from 1/25 to the stream's time base, which the muxer may change in
  // write_header.
  auto drain = [&] {
    while (avcodec_receive_packet(enc, packet) >= 0) {
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = 0;
      av_interleaved_write_frame(out, packet);
    }
  };
  for (int n = 0; n < settings.seconds * kRate; ++n) {
    // The encoder may still hold a reference to the previous picture's buffer, so the frame gets
    // its own buffer before it is drawn over.
    av_frame_make_writable(frame);
    DrawPicture(frame, n);
    frame->pts = n;
    avcodec_send_frame(enc, frame);
    drain();
  }
  // A null frame starts the encoder's flush, and the drain that follows collects the delayed
  // packets before the trailer is written.
  avcodec_send_frame(enc, nullptr);
  drain();
  av_write_trailer(out);
  avio_closep(&out->pb);
  avformat_free_context(out);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&enc);
  return path;
}

// Decodes the luma of each picture of the first video stream, scaled to
// 1920x1080 when the file has another size.
class LumaReader {
public:
  explicit LumaReader(const std::string& path) {
    // On any failure here stream_ stays or becomes -1, so Next returns false at once and the
    // reader yields no pictures.
    if (avformat_open_input(&input_, path.c_str(), nullptr, nullptr) < 0) return;
    avformat_find_stream_info(input_, nullptr);
    stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) return;
    const AVCodecParameters* parameters = input_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder_, parameters);
    // A thread count of 0 lets the decoder choose how many threads to use.
    decoder_->thread_count = 0;
    if (avcodec_open2(decoder_, codec, nullptr) < 0) stream_ = -1;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    luma_.resize(static_cast<size_t>(kWidth) * kHeight);
  }
  ~LumaReader() {
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&input_);
  }
  // The next picture's luma, kWidth x kHeight; false at the end.
  bool Next() {
    if (stream_ < 0) return false;
    for (;;) {
      // Pictures already decoded are taken first; only when none is ready is another packet read.
      if (avcodec_receive_frame(decoder_, frame_) >= 0) {
        Convert();
        return true;
      }
      if (ended_) return false;
      // At the end of the file a null packet flushes the decoder, and the loop goes on receiving
      // until it is empty; ended_ keeps the flush from being sent twice.
      if (av_read_frame(input_, packet_) < 0) {
        ended_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      // Packets of other streams, such as audio, are dropped unread.
      if (packet_->stream_index == stream_) avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
  }
  const uint8_t* Luma() const { return luma_.data(); }

private:
  void Convert() {
    // The cached context is rebuilt only when the source size or format changes; the output is
    // 1920x1080 GRAY8, the luma alone, whatever the decoded format or size.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                   static_cast<AVPixelFormat>(frame_->format), kWidth, kHeight,
                                   AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* target[] = {luma_.data()};
    // A stride of kWidth keeps luma_ tightly packed, which the row arithmetic in Ssim relies on.
    const int stride[] = {kWidth};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, target, stride);
  }

  AVFormatContext* input_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int stream_ = -1;
  bool ended_ = false;
  std::vector<uint8_t> luma_;
};

double Ssim(const uint8_t* a, const uint8_t* b) {
  // The constants keep the ratio finite on flat blocks; for two identical blocks the mean term and
  // the variance term each equal 1, so such a block scores exactly 1.
  constexpr double c1 = 6.5025, c2 = 58.5225;  // (0.01*255)^2, (0.03*255)^2
  double sum = 0;
  int blocks = 0;
  // Non-overlapping 8x8 blocks: 1920 / 8 = 240 across and 1080 / 8 = 135 down, 32400 blocks, each
  // weighted equally in the mean.
  for (int by = 0; by + 8 <= kHeight; by += 8) {
    for (int bx = 0; bx + 8 <= kWidth; bx += 8) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int y = by; y < by + 8; ++y) {
        for (int x = bx; x < bx + 8; ++x) {
          const double va = a[y * kWidth + x], vb = b[y * kWidth + x];
          sa += va;
          sb += vb;
          saa += va * va;
          sbb += vb * vb;
          sab += va * vb;
        }
      }
      const double n = 64, ma = sa / n, mb = sb / n;
      // Variances and covariance come from the sums as E[v²] - mean², with no second pass over the
      // block.
      const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
      sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++blocks;
    }
  }
  return sum / blocks;
}

double Seconds(const timeval& value) {
  return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--media" && i + 1 < argc) {
      settings.mediaFolder = argv[++i];
    } else if (name == "--seconds" && i + 1 < argc) {
      settings.seconds = std::atoi(argv[++i]);
    } else if (name == "--quality" && i + 1 < argc) {
      settings.quality = argv[++i];
    } else if (name == "--only" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) settings.only.push_back(item);
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (!LoadMediaLibraries("", true)) return 1;
  // The media libraries are silenced through the loaded binding and also directly, since Footage
  // and LumaReader call the library functions themselves.
  FF.av_log_set_level(AV_LOG_ERROR);
  av_log_set_level(AV_LOG_ERROR);
  const std::string source = Footage(settings);
  const TIniFile profiles(std::string(TOVRIN_PROGRAM_DIR) + "/tovrinflvformat.ini");

  std::printf("%d s of 1920x1080 25 fps footage (H.264), each format at its defaults%s\n", settings.seconds,
              settings.quality.empty() ? "" : (" with quality " + settings.quality).c_str());
  std::printf("%-12s %-10s %8s %8s %8s %8s %8s %8s %8s\n", "format", "quality", "wall s", "fps", "CPU s",
              "CPU/2", "w/limit", "kbit/s", "SSIM");
  // Names are indexed in step with the formats after the classic ones: k = 0 is format
  // kClassicFormatCount, so this order must match the profile file.
  const char* names[] = {"mp4-h264", "mp4-h265", "webm-vp9", "webm-av1", "mkv"};
  for (int k = 0; k < 5; ++k) {
    const int format = kClassicFormatCount + k;
    if (!settings.only.empty() &&
        std::find(settings.only.begin(), settings.only.end(), names[k]) == settings.only.end())
      continue;
    TIniFile choices("");
    // The choices start from the profile's defaults, as a fresh converter would show them, and
    // --quality then overrides only paraQuality.
    SaveFormatChoices(choices, profiles, DefaultFormatChoices(ReadFormatProfile(profiles, format)));
    if (!settings.quality.empty())
      choices.WriteString(FormatSection(format), "paraQuality", settings.quality);
    TSourceInfo info;
    info.Width = kWidth;
    info.Height = kHeight;
    info.HasVideo = true;
    TInputOptions input;
    TOutputOptions output;
    output.FileName = settings.mediaFolder + "/quality-" + names[k] + "." +
                      ReadFormatKey(profiles, format, profilekeys::FileExt);
    BuildConversionOptions(choices, profiles, format, kZoomLetterBox, info, output, input);
    // An output left over from an earlier run is removed first, so the size and SSIM measured
    // later come from this run's file.
    std::filesystem::remove(output.FileName);

    rusage before{}, after{};
    // RUSAGE_SELF covers every thread of the process, so the processor time includes the job's
    // encoder threads.
    getrusage(RUSAGE_SELF, &before);
    const Clock::time_point start = Clock::now();
    // Through a converter job, as the converter runs it (a long VP9 or AV1
    // video is coded in two parts at once there).
    auto job = std::make_shared<TFFmpeg>();
    TCustomFFmpeg& session = job->Session();
    session.InitSession();
    bool ok = true;
    try {
      input.FileName = source;
      job->JobInputOptions = input;
      ApplyInputOptions(session, input);
      if (!session.OpenInputFile(source)) throw FFMpegException(session.LastError);
      job->JobOutputOptions = output;
      ApplyOutputOptions(session, output);
      session.PrepareOutputTracks(output.Tracks);
      if (!session.OpenOutputFile(output.FileName)) throw FFMpegException(session.LastError);
      job->StartJob(false, tpNormal);
      if (session.ExceptionRaised || !session.CompletedNormally)
        throw FFMpegException(session.ExceptionMessage.empty() ? "stopped" : session.ExceptionMessage);
    } catch (const std::exception& e) {
      std::printf("%-12s failed: %s\n", names[k], e.what());
      ok = false;
    }
    // The job is released before the clock stops, so its teardown counts in the wall time.
    job.reset();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    // A failed format still has its times taken, but it gets no row of figures.
    if (!ok) continue;
    // Processor time is user plus system. For example, with 40 s of processor time and 25 s wall
    // time, CPU/2 is 20 s, the least that two fully used processors would need, and w/limit is 25
    // / 20 = 1.25.
    const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                       Seconds(before.ru_stime);

    LumaReader original(source), converted(output.FileName);
    double total = 0;
    int pictures = 0;
    // Pictures are paired in order until either file ends, so a converted file with fewer pictures
    // is scored only over those it has.
    while (original.Next() && converted.Next()) {
      total += Ssim(original.Luma(), converted.Luma());
      ++pictures;
    }
    // Bytes times 8 over 1000 over the footage's length; 12,500,000 bytes over 10 s gives 10000
    // kbit/s, container overhead included.
    const double kbits = std::filesystem::file_size(output.FileName) * 8.0 / 1000.0 / settings.seconds;
    std::printf("%-12s %-10s %8.1f %8.1f %8.1f %8.1f %8.2f %8.0f %8.4f\n", names[k],
                choices.ReadString(FormatSection(format), "paraQuality", "").c_str(), wall,
                settings.seconds * kRate / wall, cpu, cpu / 2, wall / (cpu / 2), kbits,
                pictures ? total / pictures : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
