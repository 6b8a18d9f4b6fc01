#include "app/FitSize.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/component/JobOptions.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What a container adds: bytes per packet (framing, index entries) and a
// share of the streams' bytes (packs and packets of fixed size), and a
// fixed header. Measured on conversions of the kind the formats make.
struct TContainerCost {
  std::string_view Names;  // extensions and muxer names, comma-separated
  double PerPacket;
  double Share;
  int64_t Fixed;
};
constexpr TContainerCost kContainerCosts[] = {
    {"mp4,m4v,mov,3gp,3g2,ipod,psp", 12, 0.0, 4096},
    {"mkv,matroska,webm", 8, 0.0, 2048},
    {"avi", 26, 0.0, 12288},
    {"flv", 20, 0.0, 1024},
    {"swf", 12, 0.0, 1024},
    {"mpg,mpeg,vob,vcd,svcd,dvd", 0, 0.01, 4096},
    {"wmv,asf", 24, 0.02, 8192},
};
constexpr TContainerCost kUnknownContainer{"", 24, 0.02, 8192};

const TContainerCost& CostOf(const std::string& container) {
  const std::string name = Lower(container);
  for (const TContainerCost& cost : kContainerCosts) {
    std::string_view names = cost.Names;
    while (!names.empty()) {
      const size_t comma = names.find(',');
      if (names.substr(0, comma) == name) return cost;
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
  }
  return kUnknownContainer;
}

// The share of the target the plan aims at: the encoders' rate control
// lands within about a percent of the rate asked, either side.
constexpr double kAim = 0.985;
// Where a video measured before the file is written is aimed.
constexpr double kMeasuredAim = 0.99;

}  // namespace

std::optional<int64_t> ParseFitSize(const std::string& given) {
  std::string text = Lower(given);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  text = text.substr(start);
  if (text.empty()) return std::nullopt;
  if (text.size() > 1 && text.back() == 'b' &&
      std::string_view("kmg").find(text[text.size() - 2]) != std::string_view::npos)
    text.pop_back();
  double unit = 1024.0 * 1024.0;
  switch (text.back()) {
    case 'k':
      unit = 1024.0;
      text.pop_back();
      break;
    case 'm':
      text.pop_back();
      break;
    case 'g':
      unit = 1024.0 * 1024.0 * 1024.0;
      text.pop_back();
      break;
    default:
      break;
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
  const double bytes = std::floor(value * unit);
  if (bytes < 1 || bytes > 1e15) return std::nullopt;
  return static_cast<int64_t>(bytes);
}

std::string FitSizeText(int64_t bytes) {
  char text[64];
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb >= 1.0) {
    std::snprintf(text, sizeof text, mb >= 10 ? "%.0f MB" : "%.1f MB", std::ceil(mb * 10) / 10);
  } else {
    std::snprintf(text, sizeof text, "%.0f KB", std::ceil(static_cast<double>(bytes) / 1024.0));
  }
  return text;
}

int64_t ContainerOverheadBytes(const std::string& container, double seconds, double videoPacketsPerSecond,
                               int audioPacketsPerSecond, int64_t streamBytes) {
  const TContainerCost& cost = CostOf(container);
  const double packets = seconds * (videoPacketsPerSecond + audioPacketsPerSecond);
  return cost.Fixed +
         static_cast<int64_t>(packets * cost.PerPacket + cost.Share * static_cast<double>(streamBytes));
}

TFitPlan PlanFitSize(const TFitRequest& r) {
  TFitPlan plan;
  const double fps = r.FrameRate > 0 ? r.FrameRate : 25;
  const double pixelsPerSecond = static_cast<double>(std::max(r.Width, 0)) * std::max(r.Height, 0) * fps;
  const int minVideo =
      std::max(kFitMinVideoBitrate, static_cast<int>(std::ceil(pixelsPerSecond * kFitMinBitsPerPixel)));
  // The size a video rate gives, container included; its inverse below.
  auto sizeFor = [&](double videoBitrate) {
    const double streams = (videoBitrate + r.AudioBitrate) * r.Seconds / 8.0;
    const int64_t overhead = ContainerOverheadBytes(r.Container, r.Seconds, fps, r.AudioPacketsPerSecond,
                                                    static_cast<int64_t>(streams));
    return static_cast<int64_t>(std::ceil((streams + static_cast<double>(overhead)) / kAim));
  };
  plan.SmallestBytes = sizeFor(minVideo);
  if (r.Seconds < kFitMinSeconds) {
    plan.Error = "the length to convert is under one second: too short to fit into a size";
    return plan;
  }
  const TContainerCost& cost = CostOf(r.Container);
  const double budget = static_cast<double>(r.TargetBytes) * kAim;
  const double packets = r.Seconds * (fps + r.AudioPacketsPerSecond);
  const double streamBytes =
      (budget - static_cast<double>(cost.Fixed) - packets * cost.PerPacket) / (1.0 + cost.Share);
  const double video = streamBytes * 8.0 / r.Seconds - r.AudioBitrate;
  if (r.AudioBitrate > 0 && sizeFor(0) >= r.TargetBytes) {
    plan.Error = "the sound alone takes " + FitSizeText(sizeFor(0)) + "; the smallest sensible size is " +
                 FitSizeText(plan.SmallestBytes);
    return plan;
  }
  if (video < minVideo) {
    plan.Error = "too small for a watchable picture (at least " + std::to_string(minVideo / 1000) +
                 " kbit/s of video); the smallest sensible size is " + FitSizeText(plan.SmallestBytes);
    return plan;
  }
  plan.Fits = true;
  plan.VideoBitrate = static_cast<int>(std::min(video, 2.0e9));
  plan.MeasuredVideoBytes = static_cast<int64_t>(plan.VideoBitrate * r.Seconds / 8.0 +
                                                 (kMeasuredAim - kAim) * static_cast<double>(r.TargetBytes));
  return plan;
}

void ApplyFitPlan(const TFitPlan& plan, const std::string& videoEncoder, TOutputOptions& output) {
  output.VideoBitrate = plan.VideoBitrate;
  // The SVT-AV1 encoder of these libraries has no statistics pass, and its
  // one-pass rate control spends a fifth to a half of the rate on grainy
  // pictures: the job measures what it makes of a rate and corrects the rate
  // before writing the file. (Its constant bit rate mode lands on the rate
  // but costs about 1.5 dB of picture quality at the same size.)
  const bool measured = videoEncoder == "libsvtav1";
  output.TwoPass = !measured;
  output.FitVideoBytes = measured ? plan.MeasuredVideoBytes : 0;
  output.MaxRate = -1;
  output.BufSize = -1;
  // Constant quality would override the rate.
  std::string kept;
  size_t start = 0;
  const std::string& lines = output.ExtOptions;
  while (start <= lines.size() && !lines.empty()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    if (line.rfind("crf=", 0) != 0 && line.rfind("qscale=", 0) != 0 && !line.empty())
      kept += (kept.empty() ? "" : "\n") + line;
    start = end + 1;
  }
  // What each encoder needs to spend the rate it is given.
  auto add = [&kept](const std::string& line) { kept += (kept.empty() ? "" : "\n") + line; };
  static constexpr std::string_view kMpegFamily[] = {
      "flv", "mpeg4", "h263", "h263p", "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v2", "wmv1", "wmv2"};
  if (std::find(std::begin(kMpegFamily), std::end(kMpegFamily), videoEncoder) != std::end(kMpegFamily)) {
    // The MPEG family stops at quantiser 2 by default: a small picture
    // given a generous rate then leaves part of it unspent. Quantiser 1
    // (its lambda floor with it) lets it spend the rate. Its second pass
    // corrects a drift from the plan in proportion to this tolerance: one
    // second of the rate holds the video within about 0.4% of it over 30 to
    // 120 s (two seconds let 30 s clips end 1.4% over and 120 s ones 0.6%
    // under; the library's four megabits, several percent over). So close,
    // it is aimed half a percent higher, at 99% of the size.
    add("qmin=1");
    add("lmin=118");  // quantiser 1 as a lambda
    add("bt=" + std::to_string(std::max(plan.VideoBitrate, 1)));
    output.VideoBitrate = static_cast<int>(std::lround(plan.VideoBitrate * 1.005));
  } else if (videoEncoder == "libxvid" || videoEncoder == "libx265") {
    // Xvid's and x265's two passes land about 1% under the rate asked
    // (0.978-0.981 and 0.970-0.983 of the size over 30-120 s clips); asked
    // that much more, they land within the aim.
    output.VideoBitrate = static_cast<int>(plan.VideoBitrate * 1.01);
  } else if (videoEncoder == "libvpx-vp9") {
    // VP9 lets a two-pass run fall half its rate short before it lowers
    // the quantiser; at 0 it corrects as soon as it falls short.
    add("undershoot-pct=0");
  }
  // Opus's unconstrained VBR runs a third over its rate on rich sound.
  if (output.AudioCodec == "libopus") add("vbr=constrained");
  output.ExtOptions = kept;
}

std::optional<float> ParseLoudnessTarget(const std::string& given) {
  std::string text = given;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value < -40 || value > -5)
    return std::nullopt;
  return static_cast<float>(value);
}
