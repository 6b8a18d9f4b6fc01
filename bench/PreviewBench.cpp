// Measures the preview's picture reader as the preview player drives it, on
// a generated 1280x720 H.264 file with a key frame every 10 s:
// - one-second steps forward, as the preview timer makes them (within a group
//   of pictures the reader decodes on from the shown picture);
// - one-second steps backward, which always seek (for comparison);
// - seeks to random positions.
// For each: median, 90th percentile and worst latency, and how many pictures
// were not the one at the asked time (read from the frame counter drawn into
// every picture; should be 0).
//
// Usage: bench_preview [--seconds N] [--seeks N] [--media FOLDER]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchMedia.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/probe/AVProbe.h"
#include "tests/fixtures/FixtureGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameRate = 25;  // the bench input's

struct Options {
  int seconds = 60;
  int seeks = 100;
  std::string mediaFolder = "bench-media";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--seconds") {
      options.seconds = std::max(std::atoi(value.c_str()), 2);
    } else if (name == "--seeks") {
      options.seeks = std::max(std::atoi(value.c_str()), 1);
    } else if (name == "--media") {
      options.mediaFolder = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return options;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

struct Result {
  std::vector<double> milliseconds;
  double processorMs = 0;
  int wrong = 0;
};

// Processor time of the whole process (the decoder's threads too), in
// milliseconds: a busy machine weighs on it less than on wall time.
double ProcessorMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Seeks to the position and decodes the picture there, as the preview's
// worker does for each position the track asks for.
void Step(TAVProbe& probe, int64_t positionUs, Result& result) {
  const int stream = probe.FirstVideoStream();
  const double processorStart = ProcessorMilliseconds();
  const Clock::time_point start = Clock::now();
  probe.SeekTo(stream, positionUs);
  const TBitmap& picture = probe.DecodeFrame(stream);
  result.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  result.processorMs += ProcessorMilliseconds() - processorStart;
  const int counter =
      fixtures::ReadFrameCounter(picture.Bits(), picture.Stride(), picture.Width(), picture.Height());
  const int expected = static_cast<int>((positionUs * kFrameRate + 500000) / 1000000);
  if (counter != expected) ++result.wrong;
}

void Print(const char* what, const Result& result) {
  const double count = static_cast<double>(result.milliseconds.size());
  std::printf(
      "  %-34s %4zu pictures  median %6.1f ms  p90 %6.1f ms  worst %6.1f ms  processor %6.1f ms each"
      "  (%d not at the asked time)\n",
      what, result.milliseconds.size(), Percentile(result.milliseconds, 0.5),
      Percentile(result.milliseconds, 0.9), Percentile(result.milliseconds, 1.0), result.processorMs / count,
      result.wrong);
}

TAVProbe& Open(TAVProbe& probe, const std::string& path) {
  if (!probe.OpenFile(path)) {
    std::fprintf(stderr, "%s\n", probe.LastError().c_str());
    std::exit(1);
  }
  probe.DecodeFrame(probe.FirstVideoStream());  // the preview's first picture
  return probe;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (!LoadMediaLibraries("", true)) {
    std::fprintf(stderr, "%s\n", MediaLibrariesError().c_str());
    return 1;
  }
  FF.av_log_set_level(AV_LOG_ERROR);
  const std::string path = HdBenchFile(options.mediaFolder, options.seconds);
  std::printf("preview reader on %s: 1280x720 H.264 + AAC, %d s at %d fps, key frame every 10 s\n",
              path.c_str(), options.seconds, kFrameRate);

  Result forward;
  {
    TAVProbe probe;
    Open(probe, path);
    for (int second = 1; second < options.seconds; ++second) Step(probe, second * 1000000LL, forward);
  }
  Result backward;
  {
    TAVProbe probe;
    Open(probe, path);
    for (int second = options.seconds - 1; second >= 1; --second) Step(probe, second * 1000000LL, backward);
  }
  Result random;
  {
    TAVProbe probe;
    Open(probe, path);
    std::mt19937 generator(20261212);
    std::uniform_int_distribution<int> frameOf(0, options.seconds * kFrameRate - 2);
    for (int i = 0; i < options.seeks; ++i) Step(probe, frameOf(generator) * 1000000LL / kFrameRate, random);
  }
  Print("one-second steps forward", forward);
  Print("one-second steps backward (seek)", backward);
  Print("random seeks", random);
  return 0;
}
