// Start's fitting of a row into a size and its loudness target.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "app/Batch.h"
#include "app/FitSize.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "engine/binding/CodecAliases.h"
#include "engine/binding/MyUtils.h"

namespace {

// "25", "29.97", "30000/1001"; 0 when not a rate.
double RateOf(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  // strtod stops at the first character it cannot read. For "30000/1001", end points at '/', so
  // the value is divided by the number after it, giving about 29.97. A denominator of 0 or below
  // gives 0, and so does a plain value of 0 or below. Callers take 0 as "no rate".
  const double value = std::strtod(text.c_str(), &end);
  if (end && *end == '/') {
    const double below = std::strtod(end + 1, nullptr);
    return below > 0 ? value / below : 0;
  }
  return value > 0 ? value : 0;
}

// The picture the encoder gets: the frame size less the crop (which it
// carries) plus the pads, or the source less the crop.
void EncodedPicture(const TOutputOptions& output, const TSourceInfo& source, int& width, int& height) {
  const int cropWidth = std::max(output.CropLeft, 0) + std::max(output.CropRight, 0);
  const int cropHeight = std::max(output.CropTop, 0) + std::max(output.CropBottom, 0);
  // Starts from the upright source size, and a FrameSize of the form "WxH" replaces it. Negative
  // crops and pads count as 0. Example: frame "1280x720", crop left 8 and right 8, pads top 40 and
  // bottom 40 gives 1264x800.
  const TPictureSize upright = UprightPictureSize(source);
  width = upright.Width;
  height = upright.Height;
  const size_t x = output.FrameSize.find('x');
  if (x != std::string::npos) {
    width = std::atoi(output.FrameSize.substr(0, x).c_str());
    height = std::atoi(output.FrameSize.substr(x + 1).c_str());
  }
  width += std::max(output.PadLeft, 0) + std::max(output.PadRight, 0) - cropWidth;
  height += std::max(output.PadTop, 0) + std::max(output.PadBottom, 0) - cropHeight;
}

// Packets a second of the encoder's sound: its samples per packet at the
// rate; 45 when either is not known.
int AudioPacketsPerSecond(const std::string& encoder, int sampleRate) {
  struct TFrameSize {
    const char* Encoder;
    int Samples;
  };
  static constexpr TFrameSize kFrameSizes[] = {
      {"libmp3lame", 1152}, {"mp2", 1152},  {"mp2fixed", 1152}, {"aac", 1024}, {"libfdk_aac", 1024},
      {"ac3", 1536},        {"eac3", 1536}, {"wmav1", 2048},    {"wmav2", 2048},
  };
  if (encoder == "libopus") return 50;  // 20 ms packets at any rate
  // Without a sample rate, every encoder except libopus gets 45.
  if (sampleRate <= 0) return 45;
  for (const TFrameSize& size : kFrameSizes)
    if (encoder == size.Encoder) return (sampleRate + size.Samples - 1) / size.Samples;
  // An encoder not in the table gets 45. This includes the empty name that FitRow passes for
  // copied sound.
  return 45;
}

std::string LowerCase(std::string text) {
  // The unsigned char cast keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Works in two independent steps, loudness first and then size. It returns false with error only
// for a loudness or size that does not parse, a length that is unknown, or a plan that does not
// fit. In every other case it returns true and may add lines to note.
bool TBatchConverter::FitRow(const TlvFilesRecord& record, const TSourceInfo& source, bool trimToEnd,
                             TOutputOptions& output, std::string& error, std::string& note) {
  const TIniFile mainFile(global_.MainIniFile());
  auto addNote = [&](const std::string& line) {
    // Each note line is prefixed with the source file, and lines are joined by newlines.
    note += (note.empty() ? "" : "\n") + record.SourceFile + ": " + line;
  };

  std::string loudness = loudness_;
  // The converter's own loudness setting wins over the format's key in the main ini file.
  if (loudness.empty()) loudness = ReadFormatKey(mainFile, formatIndex_, formatkeys::ParaLoudness);
  // Empty or "off" (trimmed, any case) leaves the loudness alone.
  if (!TrimText(loudness).empty() && LowerCase(TrimText(loudness)) != "off") {
    const std::optional<float> target = ParseLoudnessTarget(loudness);
    if (!target) {
      error = record.SourceFile + ": the loudness \"" + loudness +
              "\" is no target (LUFS from -40 to -5, e.g. -16)";
      return false;
    }
    // The target is set only when the sound is encoded. With no sound, or with copied sound, the
    // row only gets a note and carries on.
    if (!source.HasAudio || output.DisableAudio) {
      addNote("no sound to bring to " + TrimText(loudness) + " LUFS");
    } else if (output.AudioCodec == "copy") {
      addNote("the sound is copied: its loudness is left as it is");
    } else {
      output.LoudnessTarget = *target;
    }
  }

  // Precedence is the converter's fitSize_, then the record's FitSize, then the format's key.
  std::string size = fitSize_;
  if (size.empty()) size = record.FitSize;
  if (size.empty()) size = ReadFormatKey(mainFile, formatIndex_, formatkeys::ParaFitSize);
  // Empty or "off" ends with success; only the loudness step has touched output.
  if (TrimText(size).empty() || LowerCase(TrimText(size)) == "off") return true;
  const std::optional<int64_t> bytes = ParseFitSize(size);
  if (!bytes) {
    error = record.SourceFile + ": the target size \"" + size +
            "\" is no size (megabytes above 0, or a number with K, M or G)";
    return false;
  }
  // A copied video is switched to the format's encoder so that a bit rate can apply, and its video
  // tracks' "copy" codes are cleared. If the format names no encoder, the video stays copied and
  // the check below notes it.
  if (source.HasVideo && !output.DisableVideo && output.VideoCodec == "copy") {
    // A copied video keeps its own size: fitting encodes it with the
    // format's encoder, whose options the record already holds.
    const std::string encoder = FirstEncoderBesidesCopy(
        ReadFormatProfile(TIniFile(global_.FormatIniFile()), formatIndex_), flVideoEncoder);
    if (!encoder.empty()) {
      output.VideoCodec = CurrentEncoderName(encoder);
      for (TOutputTrack& track : output.Tracks)
        if (track.Kind == TOutputTrack::tkVideo && track.Codec == "copy") track.Codec.clear();
    }
  }
  // With no video, still-copied video, or video filters, no bit rate is set; the row succeeds with
  // a note.
  if (!source.HasVideo || output.DisableVideo || output.VideoCodec == "copy" ||
      !output.VideoFilters.empty()) {
    addNote("the output has no video bit rate to fit into " + FitSizeText(*bytes));
    return true;
  }

  TFitRequest request;
  request.TargetBytes = *bytes;
  double ms = 0;
  // A trim length wins unless trimToEnd. Otherwise the source length less a non-negative trim
  // start is used. Example: 600000 ms with a start of 60000 gives 540 seconds.
  if (record.TrimLength > TMediaTime::zero() && !trimToEnd) {
    ms = static_cast<double>(record.TrimLength.count());
  } else if (source.DurationMs > 0) {
    ms = static_cast<double>(source.DurationMs - std::max(record.TrimStart, TMediaTime::zero()).count());
  }
  // This also catches a trim start at or past the end.
  if (ms <= 0) {
    error = record.SourceFile + ": its length is unknown, so it cannot be fitted into a size";
    return false;
  }
  request.Seconds = ms / 1000.0;
  if (source.HasAudio && !output.DisableAudio) {
    int tracks = 0;
    // Audio tracks are counted, with at least one.
    for (const TOutputTrack& track : output.Tracks) tracks += track.Kind == TOutputTrack::tkAudio ? 1 : 0;
    tracks = std::max(tracks, 1);
    // A copied sound keeps the source's rate.
    bool copied = output.AudioCodec == "copy";
    for (const TOutputTrack& track : output.Tracks)
      if (track.Kind == TOutputTrack::tkAudio && track.Codec == "copy") copied = true;
    const int known = copied ? source.AudioBitRate : output.AudioBitrate;
    // An unknown bit rate falls back to the larger of the source's rate and 128000. Two tracks at
    // 192000 ask for 384000.
    const int rate = known > 0 ? known : std::max(source.AudioBitRate, 128000);
    request.AudioBitrate = rate * tracks;
    request.AudioPacketsPerSecond =
        AudioPacketsPerSecond(copied ? "" : output.AudioCodec, output.AudioSampleRate) * tracks;
  }
  EncodedPicture(output, source, request.Width, request.Height);
  request.FrameRate = RateOf(output.FrameRateText);
  // The frame rate comes from the output's text, else the source, else 25.
  if (request.FrameRate <= 0) request.FrameRate = source.FrameRate > 0 ? source.FrameRate : 25;
  request.Container = output.FileFormat;
  if (request.Container.empty()) {
    const size_t dot = output.FileName.rfind('.');
    // Without a FileFormat, the container is the file name's extension: "clip.mp4" gives "mp4".
    if (dot != std::string::npos) request.Container = output.FileName.substr(dot + 1);
  }
  const TFitPlan plan = PlanFitSize(request);
  if (!plan.Fits) {
    error = record.SourceFile + ": cannot fit into " + FitSizeText(*bytes) + ": " + plan.Error;
    return false;
  }
  // Without a named encoder the container's own codes the video: the
  // format's first encoder names it.
  std::string encoder = output.VideoCodec;
  if (encoder.empty())
    encoder = CurrentEncoderName(FirstEncoderBesidesCopy(
        ReadFormatProfile(TIniFile(global_.FormatIniFile()), formatIndex_), flVideoEncoder));
  ApplyFitPlan(plan, encoder, output);
  output.FitTargetBytes = *bytes;
  // TwoPass is read after ApplyFitPlan. A VideoBitrate of 1850000 shows as "1850 kbit/s".
  addNote("fitted into " + FitSizeText(*bytes) + ": video at " + std::to_string(plan.VideoBitrate / 1000) +
          " kbit/s" + (output.TwoPass ? " in two passes" : ""));
  return true;
}
