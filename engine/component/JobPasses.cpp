// The first pass of a two-pass job and the clean-up of its statistics files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/binding/EngineError.h"
#include "engine/binding/MyUtils.h"
#include "engine/component/FFmpegJob.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/probe/AVProbe.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

struct TPassQuantisers {
  int Pictures = 0;
  int AtCoarsest = 0;
};

// The pictures of the first pass's statistics lines ("in:0 out:0 type:1
// q:354 ...;", the quantiser as a lambda) and how many sat at the coarsest
// quantiser, 31.
TPassQuantisers ReadPassQuantisers(const std::string& prefix) {
  TPassQuantisers counts;
  for (int index = 0; index < 4; ++index) {
    FILE* file = fopen((prefix + "-" + std::to_string(index) + ".log").c_str(), "r");
    if (!file) continue;
    char line[1024];
    while (fgets(line, sizeof line, file)) {
      const char* q = std::strstr(line, " q:");
      if (!std::strstr(line, "in:") || !q) continue;
      counts.Pictures += 1;
      if (std::atoi(q + 3) >= 31 * FF_QP2LAMBDA - FF_QP2LAMBDA / 2) counts.AtCoarsest += 1;
    }
    fclose(file);
  }
  return counts;
}

}  // namespace

void TFFmpeg::ShareJobControls(TCustomFFmpeg& pass) {
  pass.PauseGate = [this, &pass] {
    pauseGate_.Pass();
    if (session_->StopRequested) pass.StopRequested = true;
  };
  pass.ProgressIntervalUs = session_->ProgressIntervalUs;
  // The job's picture hook may change the pictures (a hook that paints, or
  // the round trip through its bitmap): a pass before the file's learns
  // from the pictures the file's encoder gets.
  pass.CustomHookHandler = session_->CustomHookHandler;
  pass.CustomHookOnlyLooks = session_->CustomHookOnlyLooks;
  pass.BeforeHookHandler = session_->BeforeHookHandler;
  pass.HookRanges = session_->HookRanges;
}

void TFFmpeg::RunFirstPass() {
  TCustomFFmpeg first;
  first.InitSession();
  first.ThreadCount = session_->ThreadCount;
  first.ParseOption("v", std::to_string(session_->Verbose));
  // Only its failures reach the job's log: the second pass says the rest.
  first.LogHandler = [this](TCustomFFmpeg&, int level, const std::string& text) {
    if (level <= 0 && session_->LogHandler) session_->LogHandler(*session_, level, text);
  };
  // The first pass fills the first half of the job's progress.
  const int64_t total = session_->TotalDuration;
  first.ProgressHandler = [this, total](TCustomFFmpeg&, int frameNumber, int fps, int currentDurationMs,
                                        float quality, float bitRate, int64_t currentSize, int totalMs) {
    if (session_->ProgressHandler)
      session_->ProgressHandler(*session_, frameNumber, fps,
                                total > 0 ? currentDurationMs / 2 : currentDurationMs, quality, bitRate,
                                currentSize, totalMs);
  };
  ShareJobControls(first);

  ApplyInputOptions(first, JobInputOptions);
  if (!first.OpenInputFile(JobInputOptions.FileName)) throw FFMpegException(first.LastError);

  // The same output in the same container, written nowhere: the statistics
  // are all the first pass leaves.
  TOutputOptions options = JobOutputOptions;
  options.TwoPass = false;
  options.LoudnessTarget = 0;
  options.KeepSourceTags = false;
  options.Overlays = JobOutputOptions.Overlays;
  if (options.FileFormat.empty() && session_->OutputFileCount > 0 && session_->OutputFiles[0])
    options.FileFormat = session_->OutputFiles[0]->oformat->name;
  options.FileName = "/dev/null";
  ApplyOutputOptions(first, options);
  ApplyPassOptions(first, 1, JobOutputOptions.FileName);
  first.PrepareOutputTracks(options.Tracks);
  if (!first.OpenOutputFile(options.FileName)) throw FFMpegException(first.LastError);
  first.AddOutputTracks(options.Tracks);

  struct TCloseFirst {
    TCustomFFmpeg& Session;
    ~TCloseFirst() {
      Session.CloseOpenEncoders();
      Session.CloseOpenDecoders();
      Session.ReleaseSession();
    }
  } closeFirst{first};
  auto say = [this](const std::string& line) {
    if (session_->LogHandler) session_->LogHandler(*session_, 1, line);
  };
  say("Pass 1 of 2: learning where the bits are best spent");
  first.RunTranscode();
  // The MPEG family's first pass keeps each picture's quantiser in its
  // statistics. When most pictures already sat at the coarsest one, the
  // rate is too low for this picture: the second pass would refuse to open
  // (with these libraries, freeing its rate control twice), so the job ends
  // here with the reason.
  if (!first.StopRequested && !session_->StopRequested) {
    const TPassQuantisers quantisers = ReadPassQuantisers(PassStatisticsPrefix(JobOutputOptions.FileName));
    if (quantisers.Pictures > 0 && quantisers.AtCoarsest * 2 > quantisers.Pictures)
      throw FFMpegException(FormatText(
          "The size is too small for this video: %d of its %d pictures need the encoder's coarsest quantiser "
          "at %d kbit/s (choose a larger size, a smaller picture or a shorter part)",
          quantisers.AtCoarsest, quantisers.Pictures, JobOutputOptions.VideoBitrate / 1000));
  }
  if (!first.StopRequested && !session_->StopRequested) say("Pass 2 of 2: writing the file");
  // The second pass fills the second half of the job's progress.
  if (total > 0 && session_->ProgressHandler) {
    auto handler = session_->ProgressHandler;
    session_->ProgressHandler = [handler, total](TCustomFFmpeg& session, int frameNumber, int fps,
                                                 int currentDurationMs, float quality, float bitRate,
                                                 int64_t currentSize, int totalMs) {
      handler(session, frameNumber, fps, static_cast<int>((total + currentDurationMs) / 2), quality, bitRate,
              currentSize, totalMs);
    };
  }
}

void TFFmpeg::ReportFitSize() {
  const int64_t target = JobOutputOptions.FitTargetBytes;
  struct stat written {};
  if (target <= 0 || !session_->LogHandler || stat(JobOutputOptions.FileName.c_str(), &written) != 0) return;
  const double share = static_cast<double>(written.st_size) / static_cast<double>(target);
  if (share >= 0.98 && share <= 1.0) return;
  // The encoder's rate control, not the plan, decides the last percent; a
  // miss is said rather than left for the user to find.
  session_->LogHandler(
      *session_, 1,
      FormatText(share < 1.0 ? "The file came to %lld bytes, %.1f%% of the %lld asked: the video encoder did "
                               "not spend all of its %d kbit/s on this picture"
                             : "The file came to %lld bytes, %.1f%% of the %lld asked: the video encoder "
                               "spent more than its %d kbit/s",
                 static_cast<long long>(written.st_size), 100.0 * share, static_cast<long long>(target),
                 JobOutputOptions.VideoBitrate / 1000));
}

void TFFmpeg::RemovePassFiles() {
  const std::string prefix = PassStatisticsPrefix(JobOutputOptions.FileName);
  const size_t slash = prefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash == 0 ? 1 : slash);
  const std::string stem = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir))
    if (std::strncmp(entry->d_name, stem.c_str(), stem.size()) == 0) names.emplace_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
}
