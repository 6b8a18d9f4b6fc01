// Stream copy against conversion: a generated 1920x1080 H.264 + AAC Matroska
// file put into MP4 through the converter component, once copying both
// streams as they are and once converting them (H.264 + AAC again). Prints
// wall and processor time of each, the copy's share of the conversion's
// time, the peak memory, and whether the copied packets are the source's
// (a checksum over every video and audio packet's data).
//
// With --remux-gb N it measures instead a remux of a large file: the generated
// file's packets repeated (each round's times after the last's) into an
// N GB Matroska file, copied into MP4 and into Matroska through the component,
// against a plain copy of the file's bytes (what the disk allows), with the
// peak memory of each remux; a second, quarter-size file shows whether that
// peak grows with the file.
//
// Usage: bench_copy [--media FOLDER] [--seconds 60] [--width 1920] [--height 1080]
//                   [--remux-gb N [--remux-source FILE]]
//   The generated input is kept in FOLDER (default "bench-media") and reused.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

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
  double remuxGigabytes = 0;  // 0: the copy against conversion run
  std::string remuxSource;    // repeated into the large files; empty: the generated file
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
    } else if (name == "--remux-source" && i + 1 < argc) {
      options.remuxSource = argv[++i];
    } else if (name == "--remux-gb" && i + 1 < argc) {
      options.remuxGigabytes = std::atof(argv[++i]);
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

// Starts a new peak: the kernel resets the process's peak resident size.
void ResetPeakMemory() {
  if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}

// The source's packets repeated until the file holds about `gigabytes`,
// each round's times after the last's (the source is opened afresh for each
// round, so every round's packets carry the times of the first).
std::string RepeatedFile(const std::string& source, const std::string& folder, double gigabytes) {
  char name[64];
  std::snprintf(name, sizeof name, "/remux_%.2fgb.mkv", gigabytes);
  const std::string path = folder + name;
  if (std::filesystem::exists(path)) return path;
  std::printf("writing %s ...\n", path.c_str());
  std::fflush(stdout);
  auto open = [&source] {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, source.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(input, nullptr) < 0) {
      std::fprintf(stderr, "cannot read %s\n", source.c_str());
      std::exit(1);
    }
    return input;
  };
  AVFormatContext* input = open();
  AVFormatContext* output = nullptr;
  avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str());
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(output, nullptr);
    avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar);
    stream->codecpar->codec_tag = 0;
    stream->time_base = input->streams[i]->time_base;
  }
  if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
      avformat_write_header(output, nullptr) < 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  const int64_t target = static_cast<int64_t>(gigabytes * 1e9);
  const int64_t round = input->duration + AV_TIME_BASE / 25;
  AVPacket* packet = av_packet_alloc();
  for (int64_t shift = 0; avio_tell(output->pb) < target; shift += round) {
    if (shift > 0) {
      avformat_close_input(&input);
      input = open();
    }
    while (avio_tell(output->pb) < target && av_read_frame(input, packet) >= 0) {
      const AVRational base = input->streams[packet->stream_index]->time_base;
      const int64_t moved = av_rescale_q(shift, AVRational{1, AV_TIME_BASE}, base);
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += moved;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += moved;
      av_packet_rescale_ts(packet, base, output->streams[packet->stream_index]->time_base);
      av_interleaved_write_frame(output, packet);
    }
    av_packet_unref(packet);
  }
  av_write_trailer(output);
  avio_closep(&output->pb);
  avformat_free_context(output);
  av_packet_free(&packet);
  avformat_close_input(&input);
  return path;
}

// Writes what the page cache holds of the file to the disk; the seconds it took.
double FlushSeconds(const std::string& path) {
  const Clock::time_point start = Clock::now();
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor >= 0) {
    ::fdatasync(descriptor);
    ::close(descriptor);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A copy of the file's bytes through a 1 MB buffer, written to the disk:
// the least a remux must do.
double PlainCopySeconds(const std::string& from, const std::string& to) {
  const Clock::time_point start = Clock::now();
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  size_t read = 0;
  while (in && out && (read = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    std::fwrite(buffer.data(), 1, read, out);
  if (in) std::fclose(in);
  if (out) std::fclose(out);
  FlushSeconds(to);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(to);
  return seconds;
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

// The remux of large files: wall time against a plain copy of the bytes,
// and the peak memory of each remux.
int Remux(const Options& options, const std::string& source) {
  av_log_set_level(AV_LOG_ERROR);
  bool good = true;
  for (const double gigabytes : {options.remuxGigabytes / 4, options.remuxGigabytes}) {
    const std::string input = RepeatedFile(source, options.mediaFolder, gigabytes);
    const double megabytes = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
    const double plain = PlainCopySeconds(input, options.mediaFolder + "/plain_copy.bin");
    std::printf("%s: %.0f MB; plain copy of the bytes, written to disk: %.1f s (%.0f MB/s)\n", input.c_str(),
                megabytes, plain, megabytes / plain);
    for (const char* extension : {"mp4", "mkv"}) {
      const std::string output = options.mediaFolder + "/remux_out." + extension;
      ResetPeakMemory();
      Result result = Convert(input, output, "copy", "copy");
      result.wallSeconds += FlushSeconds(output);
      good = good && result.finished;
      std::printf(
          "  remux into %-3s %s  wall with the flush %6.1f s (%.0f MB/s, %.2f of the plain copy)  processor "
          "%5.1f s  peak memory %ld KB\n",
          extension, result.finished ? "ok    " : "FAILED", result.wallSeconds,
          megabytes / result.wallSeconds, result.wallSeconds / plain, result.processorSeconds,
          PeakMemoryKb());
      std::filesystem::remove(output);
    }
  }
  return good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (options.remuxGigabytes > 0)
    return Remux(options, options.remuxSource.empty() ? SourceFile(options) : options.remuxSource);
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
