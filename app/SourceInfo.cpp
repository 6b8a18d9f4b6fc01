#include "app/SourceInfo.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/probe/AVProbe.h"

TPictureSize UprightPictureSize(const TSourceInfo& source) {
  if (source.Rotation == 90 || source.Rotation == 270) return {source.Height, source.Width};
  return {source.Width, source.Height};
}

TPictureSize UprightDisplaySize(const TSourceInfo& source) {
  if (source.Width <= 0 || source.Height <= 0) return {};
  int width = source.Width;
  if (source.SampleAspect > 0 && std::fabs(source.SampleAspect - 1.0) > 1e-3)
    width = static_cast<int>(std::lround(source.Width * source.SampleAspect));
  int height = source.Height;
  if (source.Rotation == 90 || source.Rotation == 270) std::swap(width, height);
  return {std::max(2, width / 2 * 2), std::max(2, height / 2 * 2)};
}

TSourceInfo SourceInfoFromProbe(TAVProbe& probe) {
  TSourceInfo info;
  if (!probe.Context()) return info;
  info.HasVideo = probe.VideoStreamCount() > 0;
  info.HasAudio = probe.AudioStreamCount() > 0;

  TFormatInfo format;
  probe.GetFormatInfo(format);
  if (format.Duration > 0 && format.Duration != AV_NOPTS_VALUE) info.DurationMs = format.Duration / 1000;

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
