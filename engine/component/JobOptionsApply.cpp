// Applying the job option records to a session.
#include "engine/component/JobOptionsApply.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "engine/binding/MyUtils.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// Milliseconds text as microseconds; -1 ms when the text is not a whole
// decimal number or the microseconds would not fit.
int64_t MillisecondsTextToUs(const std::string& text) {
  // -1000 µs is -1 ms, the value returned for unreadable text.
  constexpr int64_t kUnreadable = -1000;
  if (text.empty()) return kUnreadable;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The end check rejects trailing characters, such as "12ms" or "1.5". errno catches values
  // outside long long.
  if (errno != 0 || end != text.c_str() + text.size()) return kUnreadable;
  // Refuses values whose microseconds would overflow. For example, 9223372036854776 ms is over
  // INT64_MAX / 1000.
  if (value > INT64_MAX / 1000 || value < INT64_MIN / 1000) return kUnreadable;
  return static_cast<int64_t>(value) * 1000;
}

// The record's text fields stand for zero-terminated character arrays.
std::string ArrayText(const std::string& field, size_t arraySize) {
  // Cuts at the first NUL or at the array size, whichever comes first. npos from find leaves only
  // the size limit. For example, "Rock\0x" gives "Rock", and a 40-character genre keeps 32.
  std::string text = field.substr(0, std::min(field.find('\0'), arraySize));
  return text;
}

void SetText(std::string& target, const std::string& field, size_t arraySize) {
  const std::string text = ArrayText(field, arraySize);
  // An empty field leaves the session's value as it was.
  if (!text.empty()) target = text;
}

void OptionIfNotNegative(TCustomFFmpeg& session, const char* name, int32_t value) {
  // Crop and pad accept 0 as a real value; the rates and sizes below treat 0 as unset.
  if (value >= 0) session.ParseOption(name, std::to_string(value));
}

void GenericIfPositive(TCustomFFmpeg& session, const char* name, int32_t value) {
  if (value > 0) session.SetGenericOptionInt(name, value);
}

const char* TargetName(int32_t target) {
  switch (target) {
    case 1:
      return "vcd";
    case 2:
      return "svcd";
    case 3:
      return "dvd";
    default:
      return nullptr;
  }
}

}  // namespace

void ApplyInputOptions(TCustomFFmpeg& session, const TInputOptions& options) {
  // ExtOptions are parsed first; the record's own fields are applied after them.
  session.ParseOptionText(options.ExtOptions);
  session.SetForcedInputFormat(options.FileFormat);
  // Only a positive start time is applied, converted to microseconds.
  if (options.StartTime > TMediaTime::zero()) session.StartTime = TMediaTimeUs(options.StartTime).count();
  if (options.ProgramID >= 0) session.ProgramId = options.ProgramID;
}

void ApplyOutputOptions(TCustomFFmpeg& session, const TOutputOptions& o) {
  TCustomFFmpeg& s = session;
  s.ParseOptionText(o.ExtOptions);

  s.SetForcedOutputFormat(o.FileFormat);
  GenericIfPositive(s, "packetsize", o.PacketSize);
  GenericIfPositive(s, "muxrate", o.MuxRate);
  if (o.MuxDelay > 0) s.MuxMaxDelay = o.MuxDelay;
  if (o.MuxPreloadTime > 0) s.MuxPreload = o.MuxPreloadTime;

  if (!o.AudioCodec.empty()) s.ParseOption("acodec", o.AudioCodec);
  if (o.DisableAudio) s.AudioDisable = 1;
  if (o.AudioVolume >= 0) s.AudioVolume = o.AudioVolume;
  s.ParseOption("ac", std::to_string(o.AudioChannels));
  s.ParseOption("ar", std::to_string(o.AudioSampleRate));
  GenericIfPositive(s, "ab", o.AudioBitrate);
  GenericIfPositive(s, "abt", o.AudioBitrateTolerance);
  s.AudioLanguage = o.AudioLanguage;
  s.AudioSyncMethod = o.AudioSyncMethod;
  s.ParseOption("atag", o.AudioTag);

  s.ParseOption("vcodec", o.VideoCodec);
  if (o.DisableVideo) s.VideoDisable = 1;
  s.ParseOption("r", o.FrameRateText);
  s.ParseOption("s", o.FrameSize);
  s.ParseOption("aspect", o.AspectRatio);
  OptionIfNotNegative(s, "croptop", o.CropTop);
  OptionIfNotNegative(s, "cropbottom", o.CropBottom);
  OptionIfNotNegative(s, "cropleft", o.CropLeft);
  OptionIfNotNegative(s, "cropright", o.CropRight);
  s.CropInFilterGraph = o.CropInFilterGraph;
  OptionIfNotNegative(s, "padtop", o.PadTop);
  OptionIfNotNegative(s, "padbottom", o.PadBottom);
  OptionIfNotNegative(s, "padleft", o.PadLeft);
  OptionIfNotNegative(s, "padright", o.PadRight);
  // Always applied: the record's black (0) is true black, darker than the
  // session's default padding colour.
  s.ParseOption("padcolor", std::to_string(ColorToRGB(o.PadColor)));
  GenericIfPositive(s, "gop", o.GOP);
  GenericIfPositive(s, "vb", o.VideoBitrate);
  GenericIfPositive(s, "maxrate", o.MaxRate);
  GenericIfPositive(s, "minrate", o.MinRate);
  GenericIfPositive(s, "bt", o.BitrateTolerance);
  GenericIfPositive(s, "bufsize", o.BufSize);
  s.VideoSyncMethod = o.VideoSyncMethod;
  s.ParseOption("vtag", o.VideoTag);
  if (!o.VideoFilters.empty()) s.ParseOption("vfilters", o.VideoFilters);
  s.VideoOverlays = o.Overlays;

  if (o.DisableSubtitle) s.SubtitleDisable = 1;
  s.SubtitleLanguage = o.SubtitleLanguage;
  s.CopyTs = o.CopyTimestamp;
  if (o.Duration > TMediaTime::zero()) {
    // RecordingTime takes microseconds, while TotalDuration keeps TMediaTime's own unit.
    s.RecordingTime = TMediaTimeUs(o.Duration).count();
    s.TotalDuration = o.Duration.count();
  }

  // The job's own session is the second pass; the first pass runs in a session of its own.
  if (o.TwoPass) ApplySecondPass(s, o.FileName);
  // Only a negative LUFS target is applied; 0 leaves the loudness alone.
  if (o.LoudnessTarget < 0) s.LoudnessTarget = o.LoudnessTarget;

  // 0 stamps the current time, a positive value is converted from a local date-time, and a
  // negative value leaves the session's stamp unchanged.
  if (o.Timestamp == 0) {
    s.RecTimestamp = static_cast<int64_t>(time(nullptr));
  } else if (o.Timestamp > 0) {
    s.RecTimestamp = DateTimeToUnixTime(o.Timestamp);
  }
  if (o.Year > 0) s.Year = o.Year;
  if (o.Track > 0) s.Track = o.Track;
  SetText(s.Title, o.Title, kMetadataTextSize);
  SetText(s.Author, o.Author, kMetadataTextSize);
  SetText(s.Copyright, o.Copyright, kMetadataTextSize);
  SetText(s.Comment, o.Comment, kMetadataTextSize);
  SetText(s.Album, o.Album, kMetadataTextSize);
  SetText(s.Genre, o.Genre, kGenreTextSize);

  if (const char* target = TargetName(o.Target)) {
    // Any TargetNorm other than 1 or 2 lets the session pick the norm itself.
    const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
    s.SetTarget(target, norm, o.TargetFallbackNorm == 1 ? "pal" : "ntsc");
  }
}

std::string PassStatisticsPrefix(const std::string& outputFile) {
  // For example, "movie.mp4" gives "movie.mp4.2pass", and the encoder files add ".x264" or ".x265"
  // to that.
  return outputFile + ".2pass";
}

void ApplyPassOptions(TCustomFFmpeg& session, int pass, const std::string& outputFile) {
  const std::string prefix = PassStatisticsPrefix(outputFile);
  session.ParseOption("pass", std::to_string(pass));
  session.PassLogFilePrefix = prefix;
  // The H.264 and H.265 encoders keep statistics files of their own; left
  // unnamed they would land in the working folder under a fixed name, which
  // two jobs at once would share.
  session.ParseOption("stats", prefix + ".x264");
  const std::string x265 = "pass=" + std::to_string(pass) + ":stats=" + prefix + ".x265";
  bool merged = false;
  // Appends to any existing x265-params entry. For example, "crf=20" becomes
  // "crf=20:pass=2:stats=movie.mp4.2pass.x265", so the encoder options already set are kept.
  for (auto& [name, value] : session.EncoderPrivateOptions) {
    if (name != "x265-params") continue;
    value += (value.empty() ? "" : ":") + x265;
    merged = true;
  }
  if (!merged) session.ParseOption("x265-params", x265);
}

void ApplySecondPass(TCustomFFmpeg& session, const std::string& outputFile) {
  ApplyPassOptions(session, 2, outputFile);
}

std::vector<THookRange> ParseHookTimeRanges(const std::string& text) {
  std::string rest = TrimText(text);
  std::vector<THookRange> ranges;
  // One range per comma-separated part at most, so commas + 1 slots.
  ranges.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), ',')) + 1);
  while (!rest.empty()) {
    std::string part;
    SplitAtSeparator(rest, ",", true, part);
    part = TrimText(part);
    const size_t dash = part.find('-');
    const std::string startText = TrimText(part.substr(0, dash));
    const std::string endText = dash == std::string::npos ? "" : TrimText(part.substr(dash + 1));
    THookRange range;
    range.Start = MillisecondsTextToUs(startText);
    range.End = MillisecondsTextToUs(endText);
    // Keeps a range only if its end is readable and not before its start. "100-200" gives 100000
    // to 200000 µs, and "x-200" keeps an unreadable start of -1000. "500" has no end and is
    // dropped, as is "300-100".
    if (range.End >= range.Start && range.End >= 0) ranges.push_back(range);
  }
  // Stable sort by end time, so ranges with equal ends keep their order from the text.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const THookRange& a, const THookRange& b) { return a.End < b.End; });
  return ranges;
}

int64_t DateTimeToUnixTime(double localDateTime) {
  // LocalTimeZoneBias is the local offset east of UTC in days: UTC = local - offset.
  return std::llround((localDateTime - 25569.0 - LocalTimeZoneBias()) * 86400.0);
}

int32_t ColorToRGB(int32_t color) {
  // A negative colour value becomes 0, black.
  return color < 0 ? 0 : color;
}
