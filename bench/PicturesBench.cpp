// Measures what pictures as phones and cameras record them cost the
// conversion: a 1280x720 H.264 source of N seconds (default 10) plain, stored
// on its side (turned upright before the scale), in BT.709 colours (converted
// to BT.601 by the scaler), as 10-bit PQ (tone-mapped), and a 720x576
// interlaced MPEG-2 source deinterlaced or not; each converted to 640x480
// (480x640 for the turned one) MPEG-4 in MP4. Prints frames per second and processor
// time per picture, each the best of three runs.
//
// Usage: bench_pictures [--media FOLDER] [--seconds N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/binding/MediaLibraries.h"
#include "engine/session/CustomFFmpeg.h"
#include "tests/fixtures/FixtureGenerator.h"

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Sums user and system processor time of the whole process, decoder threads included, in seconds;
// the two microsecond fields may add past one second, which the division still handles.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reuses any file already at the path without checking it against the recipe, so a changed recipe
// needs the old file deleted; a failed write ends the process.
std::string Source(const std::string& folder, const std::string& name, fixtures::MediaSpec recipe) {
  const std::string path = folder + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::string error;
  if (!fixtures::WriteMedia(path, recipe, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
    std::exit(1);
  }
  return path;
}

// One conversion: its wall seconds and processor seconds.
bool Convert(const std::string& source, const std::string& target, const Options& options, double& wall,
             double& cpu) {
  TCustomFFmpeg session;
  session.InitSession();
  // Timing starts after InitSession, so it covers opening, option parsing, transcoding and closing
  // the coders, but not session setup.
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  try {
    if (!session.OpenInputFile(source)) return false;
    // Options are applied after the input is opened and before the output, so they shape the
    // output stream.
    for (const auto& [name, value] : options) session.ParseOption(name, value);
    if (!session.OpenOutputFile(target)) return false;
    session.RunTranscode();
  } catch (const FFMpegException& e) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), e.what());
    return false;
  }
  // Closing encoders and decoders falls inside the timed span, so any final flushing counts
  // towards the result.
  session.CloseOpenEncoders();
  session.CloseOpenDecoders();
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Process-wide, so work on any other thread of the process is counted too; on failure neither
  // wall nor cpu is written.
  cpu = ProcessCpuSeconds() - cpuStart;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = "bench-media";
  int seconds = 10;
  // Arguments are read as name-value pairs; unknown names and a trailing lone argument are
  // ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--media") == 0) folder = argv[i + 1];
    // atoi yields 0 for text that is not a number, which the clamp raises to 1 second.
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  std::filesystem::create_directories(folder);
  if (!LoadMediaLibraries("", true)) {
    std::fprintf(stderr, "%s\n", MediaLibrariesError().c_str());
    return 1;
  }
  // Keeps library messages below error level out of the printed table.
  FF.av_log_set_level(AV_LOG_ERROR);

  fixtures::MediaSpec hd = fixtures::SmallRecipe("mp4", "libx264", "", seconds);
  hd.width = 1280;
  hd.height = 720;
  const std::string tag = std::to_string(seconds) + "s";
  // Each variant copies the 1280x720 recipe and changes only the fields set below.
  fixtures::MediaSpec turned = hd;
  turned.rotation = 90;
  fixtures::MediaSpec bt709 = hd;
  bt709.colorSpace = AVCOL_SPC_BT709;
  bt709.colorPrimaries = AVCOL_PRI_BT709;
  bt709.colorTransfer = AVCOL_TRC_BT709;
  fixtures::MediaSpec pq = hd;
  pq.muxer = "matroska";
  pq.videoCodec = "ffv1";
  pq.pixelFormat = "yuv420p10le";
  pq.colorSpace = AVCOL_SPC_BT2020_NCL;
  pq.colorPrimaries = AVCOL_PRI_BT2020;
  pq.colorTransfer = AVCOL_TRC_SMPTE2084;
  fixtures::MediaSpec interlaced = fixtures::SmallRecipe("mpegts", "mpeg2video", "", seconds);
  interlaced.width = 720;
  interlaced.height = 576;
  interlaced.interlaced = true;

  const Options vga{{"s", "640x480"}, {"vcodec", "mpeg4"}, {"qscale", "4"}};
  // Building this array runs Source for every case, so all inputs exist before any timing; both
  // 576i cases share one file, the second call finding it already written.
  const struct Case {
    const char* name;
    std::string source;
    Options options;
  } cases[] = {
      {"plain 720p", Source(folder, "pictures_plain_" + tag + ".mp4", hd), vga},
      {"turned 720p",
       Source(folder, "pictures_turned_" + tag + ".mp4", turned),
       {{"s", "480x640"}, {"vcodec", "mpeg4"}, {"qscale", "4"}}},
      {"BT.709 720p", Source(folder, "pictures_bt709_" + tag + ".mp4", bt709), vga},
      {"PQ 10-bit 720p", Source(folder, "pictures_pq_" + tag + ".mkv", pq), vga},
      {"576i, deinterlace off",
       Source(folder, "pictures_576i_" + tag + ".ts", interlaced),
       {{"deinterlace", "off"}, {"s", "640x480"}, {"vcodec", "mpeg4"}, {"qscale", "4"}}},
      {"576i, deinterlace auto",
       Source(folder, "pictures_576i_" + tag + ".ts", interlaced),
       {{"deinterlace", "auto"}, {"s", "640x480"}, {"vcodec", "mpeg4"}, {"qscale", "4"}}},
  };
  std::printf("%-24s %10s %14s\n", "source", "fps", "cpu ms/frame");
  // Assumes 25 pictures per second: 10 s gives 250 frames, so a best wall time of 5 s prints 50.0
  // fps and 2 s of processor time prints 8.00 ms per frame.
  const int frames = seconds * 25;
  for (const Case& c : cases) {
    // Best wall and best processor time are kept separately and may come from different runs.
    double bestWall = 1e9, bestCpu = 1e9;
    for (int run = 0; run < 3; ++run) {
      double wall = 0, cpu = 0;
      const std::string target = folder + "/pictures_out.mp4";
      // A failed run ends the program at once, leaving its partial output file.
      if (!Convert(c.source, target, c.options, wall, cpu)) return 1;
      // All runs share one output path, so each one's file is deleted before the next.
      std::filesystem::remove(target);
      bestWall = std::min(bestWall, wall);
      bestCpu = std::min(bestCpu, cpu);
    }
    std::printf("%-24s %10.1f %14.2f\n", c.name, frames / bestWall, 1000 * bestCpu / frames);
  }
  return 0;
}
