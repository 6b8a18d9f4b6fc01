// The rate search of a fitted output whose encoder has no statistics pass:
// encodes of the video alone, each measured, until the rate asked makes the
// video's share of the target size; the job's session then writes the file
// at that rate.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/binding/EngineError.h"
#include "engine/binding/MyUtils.h"
#include "engine/component/FFmpegJob.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// Measuring encodes before the file is written; the job's progress is
// shared as if all of them ran, so that it never goes back.
constexpr int kMostMeasures = 6;
// A measured video within 0.6% of the target size from its goal is taken:
// the encoder does not repeat itself exactly (about 0.5% from one encode to
// the next), and the file must land from 98% to 100% of its size.
constexpr double kTolerance = 0.006;
// The size of SVT-AV1's video grows about twice as fast as the rate asked
// (1.75 to 2.3 times, in logarithms, from a fifth to half the rate spent):
// the first correction's assumed slope; later ones use the measured one.
constexpr double kFirstSlope = 2.0;

struct TMeasure {
  double Rate;   // bit/s asked
  double Bytes;  // what the video came to
};

// The next rate to ask for `goal` bytes: between the nearest measures on
// either side of it when there are such, else along the slope of the last
// two (or the assumed one), on logarithms of rate and size.
double NextRate(const std::vector<TMeasure>& measures, double goal) {
  const TMeasure* below = nullptr;
  const TMeasure* above = nullptr;
  for (const TMeasure& m : measures) {
    if (m.Bytes < goal && (!below || m.Bytes > below->Bytes)) below = &m;
    if (m.Bytes >= goal && (!above || m.Bytes < above->Bytes)) above = &m;
  }
  const TMeasure* a = &measures.back();
  const TMeasure* b = measures.size() > 1 ? &measures[measures.size() - 2] : nullptr;
  if (below && above) {
    a = below;
    b = above;
  }
  double slope = kFirstSlope;
  if (b && a->Rate != b->Rate && a->Bytes > 0 && b->Bytes > 0)
    slope = std::log(a->Bytes / b->Bytes) / std::log(a->Rate / b->Rate);
  // A flat or falling measured slope is the encoder's unevenness, not its
  // law: the assumed one corrects more safely.
  if (!(slope >= 0.5 && slope <= 4.0)) slope = kFirstSlope;
  const double step = std::clamp(std::pow(goal / std::max(a->Bytes, 1.0), 1.0 / slope), 0.25, 4.0);
  double rate = a->Rate * step;
  if (below && above) rate = std::clamp(rate, below->Rate, above->Rate);
  return std::clamp(rate, 10000.0, 1.0e9);
}

// The rate of the session's video encoders, made but not opened yet.
void SetVideoRate(TCustomFFmpeg& session, int64_t rate) {
  for (int file = 0; file < session.OutputFileCount; ++file)
    for (TOutputStreamRecord& stream : session.OutputRecord(file).Streams)
      if (!stream.StreamCopy && stream.Encoder && stream.Encoder->codec_type == AVMEDIA_TYPE_VIDEO)
        stream.Encoder->bit_rate = rate;
}

}  // namespace

void TFFmpeg::SearchVideoRate() {
  const int64_t total = session_->TotalDuration;
  const double goal = static_cast<double>(JobOutputOptions.FitVideoBytes);
  const double tolerance = kTolerance * static_cast<double>(JobOutputOptions.FitTargetBytes);
  auto say = [this](const std::string& line) {
    if (session_->LogHandler) session_->LogHandler(*session_, 1, line);
  };
  auto progressAt = [total](int part, int currentMs) {
    return static_cast<int>((total * part + currentMs) / (kMostMeasures + 1));
  };

  std::vector<TMeasure> measures;
  double rate = JobOutputOptions.VideoBitrate;
  bool landed = false;
  for (int index = 0; index < kMostMeasures && !session_->StopRequested; ++index) {
    TCustomFFmpeg pass;
    pass.InitSession();
    pass.ThreadCount = session_->ThreadCount;
    pass.ParseOption("v", std::to_string(session_->Verbose));
    pass.LogHandler = [this](TCustomFFmpeg&, int level, const std::string& text) {
      if (level <= 0 && session_->LogHandler) session_->LogHandler(*session_, level, text);
    };
    pass.ProgressHandler = [this, total, index, progressAt](TCustomFFmpeg&, int frameNumber, int fps,
                                                             int currentDurationMs, float quality, float bitRate,
                                                             int64_t currentSize, int totalMs) {
      if (session_->ProgressHandler)
        session_->ProgressHandler(*session_, frameNumber, fps,
                                  total > 0 ? progressAt(index, currentDurationMs) : currentDurationMs,
                                  quality, bitRate, currentSize, totalMs);
    };
    // With the job's hooks: the round trip of the pictures through a
    // hook's bitmap alone made SVT-AV1 spend 10% more.
    ShareJobControls(pass);
    ApplyInputOptions(pass, JobInputOptions);
    if (!pass.OpenInputFile(JobInputOptions.FileName)) throw FFMpegException(pass.LastError);

    // The job's picture at the rate tried, without its sound, written
    // nowhere: the encoder's bytes are what is measured.
    TOutputOptions options = JobOutputOptions;
    options.DisableAudio = true;
    options.DisableSubtitle = true;
    options.LoudnessTarget = 0;
    options.KeepSourceTags = false;
    std::vector<TOutputTrack> tracks;
    for (const TOutputTrack& track : options.Tracks)
      if (track.Kind == TOutputTrack::tkVideo) tracks.push_back(track);
    options.Tracks = tracks;
    if (options.FileFormat.empty() && session_->OutputFileCount > 0 && session_->OutputFiles[0])
      options.FileFormat = session_->OutputFiles[0]->oformat->name;
    options.FileName = "/dev/null";
    ApplyOutputOptions(pass, options);
    pass.PrepareOutputTracks(options.Tracks);
    if (!pass.OpenOutputFile(options.FileName)) throw FFMpegException(pass.LastError);
    pass.AddOutputTracks(options.Tracks);
    // Set as the file's encode will be, on the encoder made for the plan's
    // rate.
    SetVideoRate(pass, static_cast<int64_t>(std::lround(rate)));
    struct TClosePass {
      TCustomFFmpeg& Session;
      ~TClosePass() {
        Session.CloseOpenEncoders();
        Session.CloseOpenDecoders();
        Session.ReleaseSession();
      }
    } closePass{pass};
    say(FormatText("Measuring %d of at most %d: the video at %d kbit/s asked", index + 1, kMostMeasures,
                   static_cast<int>(rate / 1000)));
    pass.RunTranscode();
    if (pass.StopRequested || session_->StopRequested) return;
    const double bytes = static_cast<double>(pass.VideoBytesWritten());
    if (bytes <= 0) throw FFMpegException("The measuring encode of the video wrote nothing");
    measures.push_back({rate, bytes});
    say(FormatText("The video came to %.1f%% of its share of the size", 100.0 * bytes / goal));
    if (std::fabs(bytes - goal) <= tolerance) {
      landed = true;
      break;
    }
    rate = NextRate(measures, goal);
  }
  if (session_->StopRequested || measures.empty()) return;
  if (!landed) {
    // None landed: the measured rate nearest under the goal (a file over its
    // size is the worse miss), else the lowest tried.
    const TMeasure* chosen = nullptr;
    for (const TMeasure& m : measures)
      if (m.Bytes <= goal + tolerance && (!chosen || m.Bytes > chosen->Bytes)) chosen = &m;
    if (!chosen)
      chosen = &*std::min_element(measures.begin(), measures.end(),
                                  [](const TMeasure& x, const TMeasure& y) { return x.Bytes < y.Bytes; });
    rate = chosen->Rate;
  }
  const int asked = static_cast<int>(std::lround(rate));
  SetVideoRate(*session_, asked);
  say(FormatText("Writing the file with the video at %d kbit/s asked", asked / 1000));
  // The file's encode fills the last share of the job's progress.
  if (total > 0 && session_->ProgressHandler) {
    auto handler = session_->ProgressHandler;
    session_->ProgressHandler = [handler, progressAt](TCustomFFmpeg& session, int frameNumber, int fps,
                                                      int currentDurationMs, float quality, float bitRate,
                                                      int64_t currentSize, int totalMs) {
      handler(session, frameNumber, fps, progressAt(kMostMeasures, currentDurationMs), quality, bitRate,
              currentSize, totalMs);
    };
  }
}
