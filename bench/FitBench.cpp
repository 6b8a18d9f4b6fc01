// The size reached when fitting into a size, over the formats with a bit-rate
// control and lengths of 30, 60 and 120 s (640x360 with a grainy picture),
// and the loudness measuring pass's cost as a share of the conversion.
//
//   bench_fit [FORMATS] [LENGTHS]   e.g. bench_fit 9,18,22 30,60
//   bench_fit loudness [LENGTHS]    the loudness table only
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/Batch.h"
#include "app/FitSize.h"
#include "app/FormatProfiles.h"
#include "app/Settings.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/probe/Loudness.h"
#include "engine/session/CustomFFmpeg.h"
#include "tests/batch/BatchTesting.h"
#include "tests/fixtures/FixtureGenerator.h"

namespace fs = std::filesystem;

namespace {

// Collects what the batch converter reports: the summary and end flag that the convert lambda in
// main waits on, and the message of a skipped row, which that lambda returns when Start refuses.
class View : public TBatchView {
public:
  // Summary is stored before Ended is set, so once the loop in main sees Ended, the summary it
  // checks is this batch's.
  void BatchEnded(const TBatchSummary& summary) override {
    Summary = summary;
    Ended = true;
  }
  // Only the last skipped row's message is kept.
  void RowSkipped(int, const std::string& message) override { Skipped = message; }
  // TOVRIN_BENCH_LOG prints the notes and the converter's log.
  void AppendLog(const std::string& line) override {
    if (std::getenv("TOVRIN_BENCH_LOG")) std::fprintf(stderr, "%s\n", line.c_str());
  }
  void ConverterLog(int, TLogLevel level, const std::string& text) override {
    // Only text at a level that compares at or below llInfo is printed, and then only with
    // TOVRIN_BENCH_LOG set.
    if (level <= llInfo && std::getenv("TOVRIN_BENCH_LOG")) std::fprintf(stderr, "%s", text.c_str());
  }
  TBatchSummary Summary;
  bool Ended = false;
  std::string Skipped;
};

// Parses a comma list such as "30,60" into {30, 60}; a null text gives the fallback, an empty text
// an empty list, and a part that is not a number makes std::stoi throw.
std::vector<int> Numbers(const char* text, std::vector<int> fallback) {
  if (!text) return fallback;
  std::vector<int> numbers;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) numbers.push_back(std::stoi(part));
  return numbers;
}

// A grainy moving picture with a tone, as a camera would record it.
std::string Source(const std::string& folder, int seconds) {
  // The clean file is only a step on the way: it is removed once the grainy one is written.
  const std::string clean = folder + "/clean" + std::to_string(seconds) + ".mkv";
  const std::string path = folder + "/source" + std::to_string(seconds) + ".mkv";
  // Both tables call this for each length, so the second call finds the file from the first.
  if (fs::exists(path)) return path;
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("matroska", "mpeg4", "mp2", seconds);
  recipe.width = 640;
  recipe.height = 360;
  std::string error;
  if (!fixtures::WriteMedia(clean, recipe, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  // The session runs in order: input options and input, output options and output, the transcode,
  // then encoders and decoders are closed before the session is released.
  TCustomFFmpeg session;
  session.InitSession();
  TInputOptions input;
  input.FileName = clean;
  ApplyInputOptions(session, input);
  session.OpenInputFile(clean);
  TOutputOptions output;
  output.FileName = path;
  output.VideoCodec = "mpeg4";
  output.ExtOptions = "qscale=3";
  // Temporal noise of strength 4 on every plane gives the grain.
  output.VideoFilters = "noise=alls=4:allf=t";
  output.AudioCodec = "mp2";
  output.AudioBitrate = 192000;
  ApplyOutputOptions(session, output);
  session.OpenOutputFile(path);
  session.RunTranscode();
  session.CloseOpenEncoders();
  session.CloseOpenDecoders();
  session.ReleaseSession();
  fs::remove(clean);
  return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of the whole process (every thread), in seconds: the
// machine is shared, so shares are taken of processor time, not of wall
// time.
double ProcessorSeconds() {
  timespec now{};
  // CLOCK_PROCESS_CPUTIME_ID counts every thread of the process, the codecs' worker threads
  // included.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  // With "loudness" first, the format list is empty, so the first table is skipped, and argv[2]
  // still gives the lengths.
  const bool loudnessOnly = argc > 1 && std::string(argv[1]) == "loudness";
  const std::vector<int> formats = loudnessOnly ? std::vector<int>()
                                                : Numbers(argc > 1 ? argv[1] : nullptr,
                                                          {0, 3, 6, 7, 8, 9, 12, 13, 15, 18, 19, 20, 21, 22});
  const std::vector<int> lengths = Numbers(argc > 2 ? argv[2] : nullptr, {30, 60, 120});
  const std::string folder = fs::temp_directory_path() / "tovrin-bench-fit";
  fs::create_directories(folder + "/config");
  TGlobalObject global;
  global.SetMainIniFile(folder + "/config/settings.ini");
  global.SetFormatIniFile(std::string(TOVRIN_PROGRAM_DIR) + "/tovrinflvformat.ini");
  global.SetProductName(kProductName);
  global.SetDefaultFolder(folder + "/home");
  WriteSetting(global, settings::OutPutDir, folder + "/out");
  DIZAVUrevadado converter;
  if (!converter.LoadAVLib("", true)) {
    std::fprintf(stderr, "%s\n", converter.LastErrMsg().c_str());
    return 1;
  }
  TFileList list;
  View view;
  batchtest::Waker waker;
  // The batch calls the wake-up when it has events; main waits on the waker and then drains them
  // on its own thread.
  TBatchConverter batch(converter, list, global, view, nullptr);
  batch.SetWakeUp([&] { waker.Wake(); });
  // Runs one file through the batch and returns the output's path, or "refused: " with the skip
  // message, or "failed"; seconds gets the wall time and processor, when given, the processor
  // time.
  auto convert = [&](const std::string& source, int format, const std::string& size, const std::string& lufs,
                     double& seconds, double* processor = nullptr) -> std::string {
    batch.Clear();
    // A fresh View clears Ended, so the wait loop below waits for this run and not the last.
    view = View();
    batch.SetFormatIndex(format);
    batch.SetFitSize(size);
    batch.SetLoudness(lufs);
    batch.AddFiles({source});
    const auto start = std::chrono::steady_clock::now();
    const double startProcessor = ProcessorSeconds();
    if (!batch.Start()) return "refused: " + view.Skipped;
    // Each wake-up is followed by Drain, which delivers the batch's events to the view and so may
    // set Ended.
    while (!view.Ended) {
      waker.Wait();
      batch.Drain();
    }
    seconds = Seconds(start);
    if (processor) *processor = ProcessorSeconds() - startProcessor;
    // Exactly one finished file counts as success, since each run adds a single source.
    if (view.Summary.Finished != 1 || batch.JobOutputs().empty()) return "failed";
    return batch.JobOutputs().front();
  };

  if (!formats.empty())
    std::printf("Fit into a size: 640x360 25 fps, a target of 88 KB per second (about 720 kbit/s)\n");
  if (!formats.empty())
    std::printf("%-4s %-22s %6s %12s %12s %8s %8s\n", "fmt", "format", "length", "target", "reached", "ratio",
                "time s");
  for (const int length : lengths) {
    const std::string source = Source(folder, length);
    for (const int format : formats) {
      // 88 KB per second of length: for 30 s that is 88 * 1024 * 30 = 2,703,360 bytes, passed as
      // "2640K".
      const int64_t target = int64_t{88} * 1024 * length;
      double seconds = 0;
      const std::string output = convert(source, format, std::to_string(target / 1024) + "K", "", seconds);
      const std::string name = ReadFormatKey(TIniFile(global.FormatIniFile()), format, profilekeys::FileExt);
      // On failure the lambda returns a message instead of a path, and that message takes the
      // place of the reached size.
      if (!fs::exists(output)) {
        std::printf("%-4d %-22s %6d %12lld %s\n", format, name.c_str(), length,
                    static_cast<long long>(target), output.c_str());
        continue;
      }
      const auto reached = static_cast<int64_t>(fs::file_size(output));
      std::printf("%-4d %-22s %6d %12lld %12lld %8.4f %8.1f\n", format, name.c_str(), length,
                  static_cast<long long>(target), static_cast<long long>(reached),
                  static_cast<double>(reached) / static_cast<double>(target), seconds);
      std::fflush(stdout);
      fs::remove(output);
    }
  }

  std::printf(
      "\nLoudness: the measuring pass (sound only) against the whole conversion with it, in\n"
      "processor time (wall time in brackets)\n");
  std::printf("%-22s %6s %16s %18s %8s\n", "format", "length", "measure s", "conversion s", "share");
  for (const int length : lengths) {
    const std::string source = Source(folder, length);
    for (const int format : {kClassicFormatCount, 16}) {
      double seconds = 0, processor = 0;
      // No fit size here, and a loudness of -16, so the conversion runs the measuring pass.
      const std::string output = convert(source, format, "", "-16", seconds, &processor);
      // The measuring pass alone, as the conversion runs it (the best of
      // three, the machine being shared).
      double measure = 1e9, measureWall = 1e9;
      for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double startProcessor = ProcessorSeconds();
        TLoudnessRequest request;
        request.FileName = source;
        request.Channels = 2;
        // The measurement itself is discarded; only its time is kept.
        MeasureLoudness(request);
        measure = std::min(measure, ProcessorSeconds() - startProcessor);
        measureWall = std::min(measureWall, Seconds(start));
      }
      const std::string name = ReadFormatKey(TIniFile(global.FormatIniFile()), format, profilekeys::FileExt);
      std::printf("%-22s %6d %7.3f (%6.3f) %8.2f (%7.2f) %7.1f%%\n", name.c_str(), length, measure,
                  measureWall, processor, seconds, 100.0 * measure / processor);
      std::fflush(stdout);
      // The check is needed because output may hold a message rather than a file.
      if (fs::exists(output)) fs::remove(output);
    }
  }
  // TOVRIN_BENCH_KEEP keeps the generated sources for a look at one conversion.
  if (!std::getenv("TOVRIN_BENCH_KEEP")) fs::remove_all(folder);
  return 0;
}
