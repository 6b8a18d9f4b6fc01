// Measures the conversion of a generated 1280x720 H.264 + AAC file (25 fps,
// 60 s by default) to 640x480 into the container and codecs of each of the
// converter's eighteen formats: frames per second, processor time, peak
// memory, and the share of the run's wall time spent outside the codecs'
// decode and encode calls (which the session times when asked).
//
// A second table gives the processor time of each stage (decode, prepare,
// encode video, audio, mux), measured per thread by the session, against the
// limit two processors set: the larger of the video encoder's time and half
// the run's processor time.
//
// Every conversion runs in a fresh process, so its peak memory is its own.
//
// Usage: bench_paths [--media FOLDER] [--seconds N] [--only NAME[,NAME...]]
//                    [--serial] [--hook none|every|looks]
//   The input is generated once into FOLDER (default "bench-media", shared
//   with bench_transcode) and reused. --serial keeps the video path on the
//   job's thread (no pipeline). --hook shows every picture, or only a picture
//   now and then (as the windows ask), to a custom hook that copies it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchMedia.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/component/FFmpegJob.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/session/CustomFFmpeg.h"
#include "tests/fixtures/FixtureGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;
using Options = std::vector<std::pair<std::string, std::string>>;

struct Pair {
  const char* name;
  const char* file;
  Options options;
};

// The formats with their profiles' default rates and channels, at 640x480
// (H.263 knows a few sizes only: 704x576, the one the converter picks above
// 352x288).
std::vector<Pair> Pairs() {
  const Options vga{{"s", "640x480"}};
  auto with = [&](Options options, bool video = true) {
    if (video) options.insert(options.begin(), vga.begin(), vga.end());
    return options;
  };
  return {
      {"FLV flv1+mp3", "out.flv",
       with({{"f", "flv"},
             {"r", "25"},
             {"b", "400000"},
             {"acodec", "libmp3lame"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "96000"}})},
      {"SWF flv1+mp3", "out.swf",
       with({{"r", "25"},
             {"b", "400000"},
             {"acodec", "libmp3lame"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "96000"}})},
      {"3GP h263+amr_nb",
       "out.3gp",
       {{"f", "3gp"},
        {"s", "704x576"},
        {"vcodec", "h263"},
        {"r", "15"},
        {"b", "128000"},
        {"acodec", "libopencore_amrnb"},
        {"ar", "8000"},
        {"ac", "1"},
        {"ab", "12200"}}},
      {"3GP mpeg4+aac", "out.3gp",
       with({{"f", "3gp"},
             {"vcodec", "mpeg4"},
             {"r", "15"},
             {"b", "128000"},
             {"acodec", "aac"},
             {"ar", "8000"},
             {"ac", "1"},
             {"ab", "12200"}})},
      {"3G2 h263+aac",
       "out.3g2",
       {{"f", "3g2"},
        {"s", "704x576"},
        {"vcodec", "h263"},
        {"r", "15"},
        {"b", "128000"},
        {"acodec", "aac"},
        {"ar", "8000"},
        {"ac", "1"},
        {"ab", "12200"}}},
      {"3G2 mpeg4+amr_nb", "out.3g2",
       with({{"f", "3g2"},
             {"vcodec", "mpeg4"},
             {"r", "15"},
             {"b", "128000"},
             {"acodec", "libopencore_amrnb"},
             {"ar", "8000"},
             {"ac", "1"},
             {"ab", "12200"}})},
      {"AVI mpeg4(DIVX)+mp3", "out.avi",
       with({{"f", "avi"},
             {"vcodec", "mpeg4"},
             {"vtag", "DIVX"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "libmp3lame"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"MOV mpeg4+aac", "out.mov",
       with({{"f", "mov"},
             {"vcodec", "mpeg4"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "aac"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"MPG mpeg1video+mp2", "out.mpg",
       with({{"vcodec", "mpeg1video"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "mp2"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"MP4 h264+aac", "out.mp4",
       with({{"vcodec", "libx264"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "aac"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"WAV pcm_s16le", "out.wav", {{"vn", ""}, {"acodec", "pcm_s16le"}, {"ar", "44100"}, {"ac", "2"}}},
      {"WMA(ASF) wmav2",
       "out.wma",
       {{"vn", ""}, {"acodec", "wmav2"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}}},
      {"WMV wmv2+wmav2", "out.wmv",
       with({{"vcodec", "wmv2"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "wmav2"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"AVI xvid+mp3", "out.avi",
       with({{"f", "avi"},
             {"vcodec", "libxvid"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "libmp3lame"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"M4A aac",
       "out.m4a",
       {{"f", "ipod"}, {"vn", ""}, {"acodec", "aac"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}}},
      {"M4V mpeg4+aac", "out.m4v",
       with({{"f", "ipod"},
             {"vcodec", "mpeg4"},
             {"r", "25"},
             {"b", "1200000"},
             {"acodec", "aac"},
             {"ar", "44100"},
             {"ac", "2"},
             {"ab", "128000"}})},
      {"MP3 mp3",
       "out.mp3",
       {{"vn", ""}, {"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}}},
      {"AAC(ADTS) aac",
       "out.aac",
       {{"vn", ""}, {"acodec", "aac"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}}},
      // Today's formats at their profiles' defaults: the source's size and
      // rate, constant quality, 8-bit 4:2:0.
      {"MP4-H264 crf21+aac",
       "out-h264.mp4",
       {{"vcodec", "libx264"},
        {"crf", "21"},
        {"preset", "medium"},
        {"pix_fmt", "yuv420p"},
        {"acodec", "aac"},
        {"ac", "2"},
        {"ab", "160000"}}},
      {"MP4-H265 crf24+aac",
       "out-h265.mp4",
       {{"vcodec", "libx265"},
        {"crf", "24"},
        {"preset", "fast"},
        // as the converter sets it on this machine's two processors
        {"x265-params", "log-level=error:frame-threads=2"},
        {"vtag", "hvc1"},
        {"pix_fmt", "yuv420p"},
        {"acodec", "aac"},
        {"ac", "2"},
        {"ab", "160000"}}},
      {"WEBM-VP9 crf31+opus",
       "out-vp9.webm",
       {{"vcodec", "libvpx-vp9"},
        {"crf", "31"},
        {"deadline", "good"},
        {"row-mt", "1"},
        {"cpu-used", "4"},
        {"pix_fmt", "yuv420p"},
        {"acodec", "libopus"},
        {"ar", "48000"},
        {"ac", "2"},
        {"ab", "128000"}}},
      {"WEBM-AV1 crf32+opus",
       "out-av1.webm",
       {{"vcodec", "libsvtav1"},
        {"crf", "32"},
        {"preset", "10"},
        {"pix_fmt", "yuv420p"},
        {"acodec", "libopus"},
        {"ar", "48000"},
        {"ac", "2"},
        {"ab", "128000"}}},
      {"MKV h264 crf21+aac",
       "out.mkv",
       {{"vcodec", "libx264"},
        {"crf", "21"},
        {"preset", "medium"},
        {"pix_fmt", "yuv420p"},
        {"acodec", "aac"},
        {"ac", "2"},
        {"ab", "160000"}}},
      {"GIF 320 wide 10fps",
       "out.gif",
       {{"s", "320x180"},
        {"r", "10"},
        {"vcodec", "gif"},
        {"pix_fmt", "pal8"},
        {"vfilters", "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a"},
        {"an", ""}}},
  };
}

struct Settings {
  std::string mediaFolder = "bench-media";
  int seconds = 60;
  std::vector<std::string> only;
  bool serial = false;
  std::string hook = "none";
  std::string input;  // another source than the generated 720p file
};

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--media" && i + 1 < argc) {
      settings.mediaFolder = argv[++i];
    } else if (name == "--seconds" && i + 1 < argc) {
      settings.seconds = std::atoi(argv[++i]);
    } else if (name == "--input" && i + 1 < argc) {
      settings.input = argv[++i];
    } else if (name == "--serial") {
      settings.serial = true;
    } else if (name == "--hook" && i + 1 < argc) {
      settings.hook = argv[++i];
      if (settings.hook != "none" && settings.hook != "every" && settings.hook != "looks") {
        std::fprintf(stderr, "--hook takes none, every or looks\n");
        std::exit(2);
      }
    } else if (name == "--only" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) settings.only.push_back(item);
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return settings;
}

// What the child process reports back.
struct RunResult {
  bool ok = false;
  double wallSeconds = 0;
  double codecSeconds = 0;
  int frames = 0;  // pictures encoded; 0 for audio only
  int hookCalls = 0;
  TStageTimes stages;
  char failure[200] = {0};
};

// The VP9 and AV1 conversions go through a converter job, as the converter
// runs them: a long one codes its video in two parts at once
// (engine/component/JobSplit.cpp). The job's records are made from the
// options as the converter's profiles make them: the encoders as fields, the
// rest as option lines. The stage times are the job's own session's (with
// the video split: the first part's encoder, the sound and the muxer; the
// second part's encoder counts in the processor time only).
bool ConvertsThroughJob(const Options& options) {
  for (const auto& [name, value] : options)
    if (name == "vcodec" && (value == "libvpx-vp9" || value == "libsvtav1")) return true;
  return false;
}

RunResult ConvertAsJob(const std::string& input, const std::string& output, const Options& options,
                       const Settings& settings) {
  RunResult result;
  auto job = std::make_shared<TFFmpeg>();
  TCustomFFmpeg& session = job->Session();
  session.InitSession();
  session.MeasureCodecTime = true;
  session.PipelineVideo = !settings.serial;
  session.ProgressHandler = [&](TCustomFFmpeg&, int frameNumber, int, int, float, float, int64_t, int) {
    if (frameNumber > result.frames) result.frames = frameNumber;
  };
  session.LogHandler = [](TCustomFFmpeg&, int level, const std::string& text) {
    if (level == 1 && text.find("two parts") != std::string::npos) std::fprintf(stderr, "%s\n", text.c_str());
  };
  TInputOptions in;
  in.FileName = input;
  TOutputOptions out;
  out.FileName = output;
  for (const auto& [name, value] : options) {
    if (name == "vcodec")
      out.VideoCodec = value;
    else if (name == "acodec")
      out.AudioCodec = value;
    else
      out.ExtOptions += name + "=" + value + "\n";
  }
  Clock::time_point start;
  try {
    job->JobInputOptions = in;
    ApplyInputOptions(session, in);
    if (!session.OpenInputFile(input)) throw FFMpegException(session.LastError);
    job->JobOutputOptions = out;
    ApplyOutputOptions(session, out);
    session.PrepareOutputTracks(out.Tracks);
    if (!session.OpenOutputFile(output)) throw FFMpegException(session.LastError);
    start = Clock::now();
    job->StartJob(false, tpNormal);
  } catch (const std::exception& e) {
    std::snprintf(result.failure, sizeof result.failure, "%s", e.what());
    return result;
  }
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (session.ExceptionRaised || !session.CompletedNormally) {
    std::snprintf(result.failure, sizeof result.failure, "%s",
                  session.ExceptionMessage.empty() ? "stopped" : session.ExceptionMessage.c_str());
    return result;
  }
  result.codecSeconds = static_cast<double>(session.CodecTimeNs) / 1e9;
  result.stages = session.StageTimes;
  result.ok = true;
  return result;
}

RunResult Convert(const std::string& input, const std::string& output, const Options& options,
                  const Settings& settings) {
  if (ConvertsThroughJob(options)) return ConvertAsJob(input, output, options, settings);
  RunResult result;
  TCustomFFmpeg session;
  session.InitSession();
  session.MeasureCodecTime = true;
  session.PipelineVideo = !settings.serial;
  // What the windows' preview does with a picture: one copy of its rows.
  std::vector<uint8_t> shown;
  if (settings.hook != "none") {
    session.CustomHookOnlyLooks = settings.hook == "looks";
    session.CustomHookHandler = [&](TCustomFFmpeg&, TBitmap& bitmap, int, int64_t, bool&, bool&) {
      ++result.hookCalls;
      const size_t bytes = static_cast<size_t>(bitmap.Stride()) * bitmap.Height();
      shown.assign(bitmap.Bits(), bitmap.Bits() + bytes);
    };
  }
  session.ProgressHandler = [&](TCustomFFmpeg&, int frameNumber, int, int, float, float, int64_t, int) {
    if (frameNumber > result.frames) result.frames = frameNumber;
  };
  try {
    if (!session.OpenInputFile(input)) throw FFMpegException(session.LastError);
    for (const auto& [name, value] : options) session.ParseOption(name, value);
    if (!session.OpenOutputFile(output)) throw FFMpegException(session.LastError);
    const Clock::time_point start = Clock::now();
    session.RunTranscode();
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.codecSeconds = static_cast<double>(session.CodecTimeNs) / 1e9;
    result.stages = session.StageTimes;
    result.ok = true;
  } catch (const std::exception& e) {
    std::snprintf(result.failure, sizeof result.failure, "%s", e.what());
  }
  session.CloseOpenEncoders();
  session.CloseOpenDecoders();
  session.ReleaseSession();
  return result;
}

double Seconds(const timeval& value) {
  return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = ParseSettings(argc, argv);
  if (!LoadMediaLibraries("", true)) {
    std::fprintf(stderr, "media libraries not loaded\n");
    return 1;
  }
  FF.av_log_set_level(AV_LOG_ERROR);
  const std::string input =
      settings.input.empty() ? HdBenchFile(settings.mediaFolder, settings.seconds) : settings.input;
  const std::string outFolder = settings.mediaFolder + "/paths-out";
  std::filesystem::create_directories(outFolder);

  const std::string source = settings.input.empty() ? std::to_string(settings.seconds) +
                                                          " s of 1280x720 25 fps H.264 + AAC 44100 Hz stereo"
                                                    : settings.input;
  std::printf(
      "%s to 640x480 (today's formats: at the source's size); codecs with the library's thread "
      "count; video path %s; picture hook %s\n",
      source.c_str(), settings.serial ? "on the job thread" : "pipelined where the run allows",
      settings.hook.c_str());
  struct StageRow {
    std::string name;
    double wall, cpu;
    TStageTimes stages;
    int hookCalls;
  };
  std::vector<StageRow> stageRows;
  std::printf("%-22s %7s %8s %8s %8s %9s %9s %9s\n", "format", "frames", "wall s", "fps", "CPU s", "peak MB",
              "codec s", "outside");
  for (const Pair& pair : Pairs()) {
    if (!settings.only.empty()) {
      bool wanted = false;
      for (const std::string& name : settings.only) wanted |= std::strstr(pair.name, name.c_str()) != nullptr;
      if (!wanted) continue;
    }
    int channel[2];
    if (pipe(channel) != 0) return 1;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      const RunResult result = Convert(input, outFolder + "/" + pair.file, pair.options, settings);
      const ssize_t written = write(channel[1], &result, sizeof result);
      _exit(written == sizeof result ? 0 : 1);
    }
    close(channel[1]);
    RunResult result;
    const ssize_t got = read(channel[0], &result, sizeof result);
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (got != sizeof result || !result.ok) {
      std::printf("%-22s failed: %s\n", pair.name, got == sizeof result ? result.failure : "no report");
      continue;
    }
    const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    stageRows.push_back({pair.name, result.wallSeconds, cpu, result.stages, result.hookCalls});
    const double outside = 100.0 * (result.wallSeconds - result.codecSeconds) / result.wallSeconds;
    if (result.frames > 0) {
      std::printf("%-22s %7d %8.2f %8.1f %8.2f %9.1f %9.2f %8.1f%%\n", pair.name, result.frames,
                  result.wallSeconds, result.frames / result.wallSeconds, cpu, usage.ru_maxrss / 1024.0,
                  result.codecSeconds, outside);
    } else {
      std::printf("%-22s %7s %8.2f %7.0fx %8.2f %9.1f %9.2f %8.1f%%\n", pair.name, "audio",
                  result.wallSeconds, settings.seconds / result.wallSeconds, cpu, usage.ru_maxrss / 1024.0,
                  result.codecSeconds, outside);
    }
  }

  // Processor time by stage, each measured on the thread that did it: the
  // job thread's time in the decoders' calls, the preparation (crop, scale,
  // pad, overlays), the video encoder's calls (or its whole thread when
  // pipelined), the audio path with its encoder, the muxer; "job" is the
  // rest of the job thread (reading, the main loop, the hooks), "lib" what
  // no thread of ours did (the codecs' own worker threads, the process's
  // start and end). The limit of two processors is the larger of the video
  // encoder's time and half the processor time. "wait" is the share of the
  // wall time the pipelined encoder thread waited for a prepared picture:
  // near 0 says reading, decoding and preparation never held the encoder up.
  std::printf("\n%-22s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %7s %6s %6s\n", "format", "wall", "CPU",
              "decode", "prep", "venc", "audio", "mux", "job", "lib", "limit", "w/limit", "wait", "hooks");
  for (const StageRow& row : stageRows) {
    const auto& ns = row.stages.CpuNs;
    auto sec = [&](TRunStage stage) { return static_cast<double>(ns[stage]) / 1e9; };
    double measured = 0;
    for (int i = 0; i < rsStageCount; ++i) measured += static_cast<double>(ns[i]) / 1e9;
    const double limit = std::max(sec(rsVideoEncode), row.cpu / 2);
    const double wait = 100.0 * static_cast<double>(row.stages.EncoderWaitNs) / 1e9 / row.wall;
    std::printf("%-22s %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %7.2f %5.1f%% %6d%s\n",
                row.name.c_str(), row.wall, row.cpu, sec(rsDecode), sec(rsPrepare), sec(rsVideoEncode),
                sec(rsAudio), sec(rsMux), sec(rsOther), row.cpu - measured, limit, row.wall / limit, wait,
                row.hookCalls, row.stages.Pipelined ? " P" : "");
  }
  return 0;
}
