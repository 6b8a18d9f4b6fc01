/*
 * Turns what an open probe reports into the TSourceInfo the options builder uses and the fuller
 * TFileDescription that Add and the log show. DescribeFile takes a stamp of the file and opens it
 * in the probe. It then hands over to DescribeOpenFile, which calls SourceInfoFromProbe and reads
 * the format, the stream list and the first video and audio streams, and finally closes the file.
 * StillCurrent later compares a fresh stamp with the one stored. The size helpers work on a
 * TSourceInfo alone, turning stored sizes upright by Rotation.
 */
#include "app/SourceInfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/probe/AVProbe.h"

namespace {

std::string WithLineFeeds(std::string text) {
  // Each CRLF pair is replaced until none is left, so "a\r\nb" becomes "a\nb". Every replacement
  // shortens the text, so the loop ends.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  return text;
}

// Which file a name is, its size and when it was last written; Size -1
// when it cannot be read.
TFileDescription::TStamp FileStamp(const std::string& name) {
  TFileDescription::TStamp stamp;
  struct stat info {};
  // A failed stat leaves the default stamp, with Size -1, which StillCurrent treats as never
  // current.
  if (stat(name.c_str(), &info) != 0) return stamp;
  stamp.Device = info.st_dev;
  stamp.Inode = info.st_ino;
  stamp.Size = info.st_size;
  // The seconds are widened to 64 bits before multiplying, so 2 s plus 500 ns gives 2'000'000'500.
  stamp.ModifiedNs = int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

TPictureSize UprightPictureSize(const TSourceInfo& source) {
  // A sideways turn swaps the sides, so a stored 1920x1080 with Rotation 90 gives 1080x1920.
  if (source.Rotation == 90 || source.Rotation == 270) return {source.Height, source.Width};
  return {source.Width, source.Height};
}

TPictureSize UprightDisplaySize(const TSourceInfo& source) {
  if (source.Width <= 0 || source.Height <= 0) return {};
  int width = source.Width;
  // The pixel shape is applied only when it differs from 1 by more than 0.001. For example,
  // 720x576 with SampleAspect 1.4222 gives a width of 1024.
  if (source.SampleAspect > 0 && std::fabs(source.SampleAspect - 1.0) > 1e-3)
    width = static_cast<int>(std::lround(source.Width * source.SampleAspect));
  int height = source.Height;
  if (source.Rotation == 90 || source.Rotation == 270) std::swap(width, height);
  // Each side is rounded down to even and kept at least 2, so a width of 1023 gives 1022.
  return {std::max(2, width / 2 * 2), std::max(2, height / 2 * 2)};
}

TSourceInfo SourceInfoFromProbe(TAVProbe& probe) {
  TSourceInfo info;
  // Without a context, the defaults are returned: no streams, sizes 0 and unknown durations and
  // rates.
  if (!probe.Context()) return info;
  info.HasVideo = probe.VideoStreamCount() > 0;
  info.HasAudio = probe.AudioStreamCount() > 0;

  TFormatInfo format;
  probe.GetFormatInfo(format);
  // The format duration is in microseconds here; it is divided by 1000 for DurationMs, and
  // DescribeOpenFile stores it undivided as DurationUs.
  if (format.Duration > 0 && format.Duration != AV_NOPTS_VALUE) info.DurationMs = format.Duration / 1000;

  if (info.HasAudio) {
    TAudioStreamInfo audio;
    probe.GetAudioStreamInfo(probe.FirstAudioStream(), audio);
    if (audio.BitRate > 0) info.AudioBitRate = audio.BitRate;
  }
  if (!info.HasVideo) return info;
  TVideoStreamInfo video;
  probe.GetVideoStreamInfo(probe.FirstVideoStream(), video);
  info.VideoBitRate = video.BitRate > 0 ? video.BitRate : -1;
  if (video.FrameRateNum > 0 && video.FrameRateDen > 0)
    info.FrameRate = static_cast<double>(video.FrameRateNum) / video.FrameRateDen;
  // The probe gives the upright picture; the info keeps the stored one and
  // the turn.
  info.Rotation = video.Rotation;
  const bool sideways = video.Rotation == 90 || video.Rotation == 270;
  if (video.DisplayAspect > 0 && video.Width > 0 && video.Height > 0) {
    // The sample aspect is derived from the display aspect as DAR times height over width. For
    // example, 16/9 at 720x576 gives 1.7778 × 576 / 720 ≈ 1.4222. The probe's sizes are upright,
    // so for a sideways turn the value is inverted to describe the stored pixels.
    info.SampleAspect = static_cast<double>(video.DisplayAspect) * video.Height / video.Width;
    if (sideways) info.SampleAspect = 1.0 / info.SampleAspect;
  }
  const TBitmap& picture = probe.GetLastPicture();
  if (!picture.Empty()) {
    info.Width = picture.Width();
    info.Height = picture.Height();
  } else if (video.Width > 0 && video.Height > 0) {
    info.Width = video.Width;
    info.Height = video.Height;
  }
  if (sideways) std::swap(info.Width, info.Height);
  return info;
}

double UprightSampleAspect(const TSourceInfo& source) {
  const bool sideways = source.Rotation == 90 || source.Rotation == 270;
  // This inverts the stored shape for sideways turns. A value of 0 or less is returned unchanged.
  return sideways && source.SampleAspect > 0 ? 1.0 / source.SampleAspect : source.SampleAspect;
}

int TFileDescription::Seconds() const {
  // The microseconds are truncated, so 90.9 s gives 90.
  return DurationUs > 0 ? static_cast<int>(DurationUs / 1000000) : 0;
}

bool TFileDescription::StillCurrent() const {
  // The description must be opened and have a readable stamp. Then the device, inode, size and
  // modification time must all equal a fresh stat.
  return Opened && Stamp.Size >= 0 && FileStamp(FileName) == Stamp;
}

TFileDescription DescribeOpenFile(TAVProbe& probe, const std::string& name) {
  TFileDescription d;
  d.FileName = name;
  if (!probe.Context()) return d;
  d.Opened = true;
  d.Source = SourceInfoFromProbe(probe);
  d.Streams = DescribeStreams(probe);
  TFormatInfo format;
  probe.GetFormatInfo(format);
  // A negative duration leaves the default of -1.
  if (format.Duration >= 0) d.DurationUs = format.Duration;
  d.FormatName = probe.GetFormatName();
  d.InfoText = WithLineFeeds(probe.GetInfoText());
  d.FileSize = probe.GetFileSize();

  if (const int video = probe.FirstVideoStream(); video >= 0) {
    TVideoStreamInfo info;
    probe.GetVideoStreamInfo(video, info);
    if (info.FrameRateNum > 0 && info.FrameRateDen > 0) {
      // The stream's own duration, else the file's; a picture stream holds
      // at least one picture.
      const double rate = double(info.FrameRateNum) / info.FrameRateDen;
      const int64_t duration = info.DurationUs > 0 ? info.DurationUs : d.DurationUs;
      // The frame count is the duration times the rate, rounded and kept at least 1. For example,
      // 10'000'000 µs at 25/1 gives 250.
      d.TotalFrames = std::max<int64_t>(duration > 0 ? std::llround(duration * rate / 1e6) : 0, 1);
    }
  }
  if (const int audio = probe.FirstAudioStream(); audio >= 0) {
    TAudioStreamInfo info;
    probe.GetAudioStreamInfo(audio, info);
    // Negative rates or channel counts from the probe become 0.
    d.SampleRate = std::max(info.SampleRate, 0);
    d.Channels = std::max(info.Channels, 0);
  }
  return d;
}

TFileDescription DescribeFile(TAVProbe& probe, const std::string& name) {
  TFileDescription d;
  d.FileName = name;
  try {
    // Taken before the file is read: a file written meanwhile no longer
    // matches it.
    const TFileDescription::TStamp stamp = FileStamp(name);
    // On an open failure, only the name and the probe's error are kept. The stamp stays at its
    // default, so StillCurrent is false.
    if (!probe.OpenFile(name, "")) {
      d.Error = probe.LastError();
      return d;
    }
    d = DescribeOpenFile(probe, name);
    // The stamp is set after the assignment above, which replaces every field of d.
    d.Stamp = stamp;
    probe.CloseFile();
  } catch (const std::exception& e) {
    // The probe is closed and the description reset, so no half-filled fields remain beside the
    // error.
    probe.CloseFile();
    d = TFileDescription{};
    d.FileName = name;
    d.Error = e.what();
  }
  return d;
}
