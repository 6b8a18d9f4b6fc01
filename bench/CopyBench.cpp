// Stream copy against conversion: a generated 1920x1080 H.264 + AAC Matroska
// file put into MP4 through the converter component, once copying both
// streams as they are and once converting them (H.264 + AAC again). Prints
// wall and processor time of each, the copy's share of the conversion's
// time, the peak memory, and whether the copied packets are the source's
// (a checksum over every video and audio packet's data).
//
// Usage: bench_copy [--media FOLDER] [--seconds 60] [--width 1920] [--height 1080]
//   The generated input is kept in FOLDER (default "bench-media") and reused.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hash.h>
}

#include "engine/component/ZERIConverter.h"
#include "tests/fixtures/FixtureGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string mediaFolder = "bench-media";
  int seconds = 60;
  int width = 1920;
  int height = 1080;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--media" && i + 1 < argc) {
      options.mediaFolder = argv[++i];
    } else if (name == "--seconds" && i + 1 < argc) {
      options.seconds = std::atoi(argv[++i]);
    } else if (name == "--width" && i + 1 < argc) {
      options.width = std::atoi(argv[++i]);
    } else if (name == "--height" && i + 1 < argc) {
      options.height = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return options;
}

std::string SourceFile(const Options& options) {
  std::filesystem::create_directories(options.mediaFolder);
  const std::string path = options.mediaFolder + "/h264_aac_" + std::to_string(options.height) + "p_" +
                           std::to_string(options.seconds) + "s.mkv";
  if (std::filesystem::exists(path)) return path;
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("matroska", "libx264", "aac", options.seconds);
  recipe.width = options.width;
  recipe.height = options.height;
  recipe.gopSize = 250;
  recipe.maxBFrames = 2;
  std::printf("generating %s ...\n", path.c_str());
  std::fflush(stdout);
  std::string error;
  if (!fixtures::WriteMedia(path, recipe, &error)) {
    std::fprintf(stderr, "cannot write the bench file: %s\n", error.c_str());
    std::exit(1);
  }
  return path;
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Result {
  bool finished = false;
  std::string message;
  double wallSeconds = 0;
  double processorSeconds = 0;
};

Result Convert(const std::string& input, const std::string& output, const char* videoCodec,
               const char* audioCodec) {
  DIZAVUrevadado converter;
  if (!converter.LoadAVLib("", true)) {
    std::fprintf(stderr, "%s\n", converter.LastErrMsg().c_str());
    std::exit(1);
  }
  converter.SetLogLevel(llError);
  std::mutex lock;
  std::condition_variable ended;
  bool batchEnded = false;
  Result result;
  converter.OnTerminate = [&](int index, bool finished, bool, const std::string& message) {
    std::lock_guard<std::mutex> guard(lock);
    if (index >= 0) {
      result.finished = finished;
      result.message = message;
    } else {
      batchEnded = true;
      ended.notify_all();
    }
  };
  TInputOptions in;
  const int index = converter.AddInputFile(input, &in);
  TOutputOptions out;
  out.VideoCodec = videoCodec;
  out.AudioCodec = audioCodec;
  out.VideoBitrate = 4000000;
  out.ExtOptions = "preset=veryfast";
  if (index < 0 || !converter.AddOutputFile(index, output, &out)) {
    std::fprintf(stderr, "cannot add the job: %s\n", converter.LastErrMsg().c_str());
    std::exit(1);
  }
  const double processorStart = ProcessorSeconds();
  const Clock::time_point start = Clock::now();
  converter.StartConvert(1);
  {
    std::unique_lock<std::mutex> guard(lock);
    ended.wait(guard, [&] { return batchEnded; });
  }
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.processorSeconds = ProcessorSeconds() - processorStart;
  converter.ClearEventHandlers();
  converter.ClearJobs();
  return result;
}

// A checksum over the data of every packet of the file's first stream of the type.
std::string PacketChecksum(const std::string& path, AVMediaType type, int& packets) {
  AVFormatContext* input = nullptr;
  packets = 0;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return "(does not open)";
  avformat_find_stream_info(input, nullptr);
  const int stream = av_find_best_stream(input, type, -1, -1, nullptr, 0);
  AVHashContext* hash = nullptr;
  av_hash_alloc(&hash, "SHA256");
  av_hash_init(hash);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == stream) {
      av_hash_update(hash, packet->data, packet->size);
      ++packets;
    }
    av_packet_unref(packet);
  }
  char text[AV_HASH_MAX_SIZE * 2 + 1];
  av_hash_final_hex(hash, reinterpret_cast<uint8_t*>(text), sizeof text);
  av_hash_freep(&hash);
  av_packet_free(&packet);
  avformat_close_input(&input);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string input = SourceFile(options);
  std::printf("input: %s (%dx%d, %d s, %.1f MB)\n", input.c_str(), options.width, options.height,
              options.seconds, static_cast<double>(std::filesystem::file_size(input)) / 1e6);
  const std::string copied = options.mediaFolder + "/copy_out.mp4";
  const std::string converted = options.mediaFolder + "/convert_out.mp4";

  const Result copy = Convert(input, copied, "copy", "copy");
  const long copyMemory = PeakMemoryKb();
  const Result convert = Convert(input, converted, "libx264", "aac");
  for (const auto& [name, result] :
       {std::pair<const char*, const Result&>{"copy", copy}, {"convert", convert}})
    std::printf("%-8s %s  wall %7.2f s  processor %7.2f s\n", name, result.finished ? "ok    " : "FAILED",
                result.wallSeconds, result.processorSeconds);
  std::printf("copy / convert wall time: %.2f %%\n", 100.0 * copy.wallSeconds / convert.wallSeconds);
  std::printf("peak memory: after copy %ld KB, after both %ld KB\n", copyMemory, PeakMemoryKb());

  for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    int sourcePackets = 0, copiedPackets = 0;
    const std::string sourceSum = PacketChecksum(input, type, sourcePackets);
    const std::string copiedSum = PacketChecksum(copied, type, copiedPackets);
    std::printf("%s packets: source %d, copy %d, checksums %s\n",
                type == AVMEDIA_TYPE_VIDEO ? "video" : "audio", sourcePackets, copiedPackets,
                sourceSum == copiedSum ? "equal" : "DIFFER");
  }
  std::filesystem::remove(copied);
  std::filesystem::remove(converted);
  return copy.finished && convert.finished ? 0 : 1;
}
