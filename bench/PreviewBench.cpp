// Measures the preview's picture reader as the preview player drives it, on
// a generated 1280x720 H.264 file with a key frame every 10 s and a 1920x1080
// H.265 10-bit file with a key frame every 2 s:
// - one-second steps forward, as the preview timer makes them (within a group
//   of pictures the reader decodes on from the shown picture);
// - one-second steps backward, which always seek (for comparison);
// - seeks to random positions;
// - drags of the track bar through the preview player itself (its worker,
//   its queued results): "drag" is the wait from each move of the bar to a
//   picture answering it or a later move, "rest" the wait from the last move
//   to the exact picture there.
// For each: median, 90th percentile and worst latency, and how many pictures
// were not the one at the asked time (read from the frame counter drawn into
// every picture; should be 0).
//
// Usage: bench_preview [--seconds N] [--seeks N] [--drags N] [--files h264,hevc]
//                      [--media FOLDER]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchMedia.h"
#include "app/desktop/PreviewPlayer.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/probe/AVProbe.h"
#include "tests/fixtures/FixtureGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameRate = 25;  // the bench input's

struct Options {
  int seconds = 60;
  int seeks = 100;
  int drags = 30;
  std::string files = "h264,hevc";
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
      options.seeks = std::max(std::atoi(value.c_str()), 0);
    } else if (name == "--drags") {
      options.drags = std::max(std::atoi(value.c_str()), 1);
    } else if (name == "--files") {
      options.files = value;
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

// The number of the picture shown at targetUs: the first whose time lies
// within half a frame before the target or after it.
int ExpectedFrame(int64_t targetUs) {
  const int64_t frameUs = 1000000 / kFrameRate;
  const int64_t from = targetUs - frameUs / 2;
  return from <= 0 ? 0 : static_cast<int>((from + frameUs - 1) / frameUs);
}

int CounterOf(const QImage& frame) {
  const QImage bgr = frame.convertToFormat(QImage::Format_BGR888);
  return fixtures::ReadFrameCounter(bgr.constBits(), static_cast<int>(bgr.bytesPerLine()), bgr.width(),
                                    bgr.height());
}

// Runs the event loop for the given time.
void Spin(double milliseconds) {
  if (milliseconds <= 0) {
    QCoreApplication::processEvents();
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(std::lround(milliseconds)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until done() or the time is up.
bool SpinUntil(const std::function<bool()>& done, double milliseconds) {
  const Clock::time_point end =
      Clock::now() + std::chrono::microseconds(static_cast<int64_t>(milliseconds * 1000));
  while (!done()) {
    if (Clock::now() >= end) return false;
    QEventLoop loop;
    QTimer::singleShot(2, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

struct DragResult {
  std::vector<double> drag, rest;
  std::vector<double> restProcessor;  // processor time from the last move to the exact picture
  int wrong = 0, lost = 0;
};

// Drags the player's track bar from the shown position to random ones, as a
// hand does: a move every 16 ms for 600 ms, fast at first and slowing down
// towards the end, then let go.
DragResult Drags(const std::string& path, int drags) {
  DragResult result;
  TPreviewPlayer player(TPreviewTimerRule::Dialog);
  player.SetTrackWidth(400);
  struct Shown {
    Clock::time_point at;
    double processorMs;
    quint64 serial;
    bool exact;
    QImage frame;
  };
  std::vector<Shown> shown;
  QObject::connect(&player, &TPreviewPlayer::FrameShown, [&](const QImage& frame) {
    shown.push_back(
        {Clock::now(), ProcessorMilliseconds(), player.ShownSerial(), player.ShownExact(), frame});
  });
  player.LoadPreview(QString::fromStdString(path));
  if (!SpinUntil([&] { return !player.Loading() && !player.Busy(); }, 20000)) {
    std::fprintf(stderr, "the preview did not open %s\n", path.c_str());
    std::exit(1);
  }
  const TPreviewTrack track = player.Track();
  std::mt19937 generator(20261213);
  std::uniform_int_distribution<int> positionOf(track.Minimum, track.Maximum - 1);
  constexpr int kMoves = 38;  // 16 ms apart: about 600 ms
  for (int d = 0; d < drags; ++d) {
    shown.clear();
    const int from = player.Position();
    const int to = positionOf(generator);
    struct Move {
      Clock::time_point at;
      double processorMs;
      quint64 serial;
    };
    std::vector<Move> moves;
    player.SetDragging(true);
    const Clock::time_point start = Clock::now();
    for (int m = 1; m <= kMoves; ++m) {
      const double t = static_cast<double>(m) / kMoves;
      const double eased = 1.0 - std::pow(1.0 - t, 3.0);
      const int position = from + static_cast<int>(std::lround((to - from) * eased));
      const Clock::time_point at = start + std::chrono::milliseconds(16 * m);
      Spin(std::chrono::duration<double, std::milli>(at - Clock::now()).count());
      if (position == player.Position()) continue;
      player.SetPosition(position);
      moves.push_back({Clock::now(), ProcessorMilliseconds(), player.RequestSerial()});
    }
    player.SetDragging(false);
    if (moves.empty()) continue;
    const quint64 restSerial = moves.back().serial;
    const bool rested = SpinUntil(
        [&] {
          return std::any_of(shown.begin(), shown.end(),
                             [&](const Shown& s) { return s.exact && s.serial >= restSerial; });
        },
        5000);
    for (const Move& move : moves) {
      for (const Shown& s : shown) {
        if (s.serial >= move.serial && s.at >= move.at) {
          result.drag.push_back(std::chrono::duration<double, std::milli>(s.at - move.at).count());
          break;
        }
      }
    }
    if (!rested) {
      ++result.lost;
      continue;
    }
    for (const Shown& s : shown) {
      if (!s.exact || s.serial < restSerial) continue;
      result.rest.push_back(std::chrono::duration<double, std::milli>(s.at - moves.back().at).count());
      result.restProcessor.push_back(s.processorMs - moves.back().processorMs);
      const int counter = CounterOf(s.frame);
      const int64_t restUs = track.TimeOf(player.Position());
      // Exactly halfway between two pictures either one is the picture there.
      const bool tie = (restUs + 1000000 / kFrameRate / 2) % (1000000 / kFrameRate) == 0;
      if (counter != ExpectedFrame(restUs) && !(tie && counter == ExpectedFrame(restUs) + 1)) {
        ++result.wrong;
        std::fprintf(stderr, "rest at %.3f s: picture %d, expected %d\n",
                     track.TimeOf(player.Position()) / 1e6, counter,
                     ExpectedFrame(track.TimeOf(player.Position())));
      }
      break;
    }
  }
  return result;
}

void PrintLatencies(const char* what, const std::vector<double>& values, const std::string& tail) {
  if (values.empty()) {
    std::printf("  %-34s none\n", what);
    return;
  }
  std::printf("  %-34s %4zu pictures  median %6.1f ms  p90 %6.1f ms  worst %6.1f ms%s\n", what, values.size(),
              Percentile(values, 0.5), Percentile(values, 0.9), Percentile(values, 1.0), tail.c_str());
}

void Seeks(const std::string& path, const Options& options) {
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
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  int qtArgc = 1;
  QCoreApplication application(qtArgc, argv);
  if (!LoadMediaLibraries("", true)) {
    std::fprintf(stderr, "%s\n", MediaLibrariesError().c_str());
    return 1;
  }
  FF.av_log_set_level(AV_LOG_ERROR);
  struct File {
    const char* name;
    std::string path;
    const char* description;
  };
  std::vector<File> files;
  if (options.files.find("h264") != std::string::npos)
    files.push_back({"h264", HdBenchFile(options.mediaFolder, options.seconds),
                     "1280x720 H.264 + AAC, key frame every 10 s"});
  if (options.files.find("hevc") != std::string::npos)
    files.push_back({"hevc", HevcBenchFile(options.mediaFolder, options.seconds),
                     "1920x1080 H.265 10-bit + AAC, key frame every 2 s"});
  for (const File& file : files) {
    std::printf("preview reader on %s: %s, %d s at %d fps\n", file.path.c_str(), file.description,
                options.seconds, kFrameRate);
    std::fflush(stdout);
    if (options.seeks > 0) Seeks(file.path, options);
    const DragResult drag = Drags(file.path, options.drags);
    PrintLatencies("drag: move to a picture", drag.drag, "");
    char tail[96];
    std::snprintf(tail, sizeof tail, "  (%d not at the asked time, %d never shown)", drag.wrong, drag.lost);
    PrintLatencies("rest: last move to exact picture", drag.rest, tail);
    PrintLatencies("rest: processor time (all threads)", drag.restProcessor, "");
    std::fflush(stdout);
  }
  return 0;
}
