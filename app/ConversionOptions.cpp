#include "app/ConversionOptions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>

#include "app/FormatProfiles.h"
#include "engine/binding/CodecAliases.h"
#include "engine/binding/MyUtils.h"

namespace {

constexpr const char* kAsSource = "as source";

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void AppendOptionLine(std::string& text, const std::string& line) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Video encoders set by name; any other stored name (flv, swf, mov, 3gp, 3g2,
// wmv3) leaves the choice to the container, whose default encoder fits it.
constexpr std::string_view kNamedVideoEncoders[] = {
    "mpeg4",     "libxvid",    "libx264",   "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1",
    "msmpeg4v2", "huffyuv",    "dvvideo",   "rawvideo",   "h263p",      "h263",    "rv10",
    "rv20",      "ljpeg",      "mjpeg",     "svq1",       "zlib",       "wmv1",    "wmv2",
    "libx265",   "libvpx-vp9", "libsvtav1", "gif",
};

// Encoders whose constant quality is a rate factor ("crf") and whose speed is
// a preset; every one of them takes 8-bit 4:2:0, which every player plays.
constexpr std::string_view kRateFactorEncoders[] = {"libx264", "libx265", "libvpx-vp9", "libsvtav1"};
// Encoders whose constant quality is a fixed quantiser ("q").
constexpr std::string_view kQuantiserEncoders[] = {"mpeg4",     "libxvid",    "msmpeg4",    "msmpeg4v1",
                                                   "msmpeg4v2", "mpeg1video", "mpeg2video", "h263",
                                                   "h263p",     "wmv1",       "wmv2",       "flv"};

template <size_t N>
bool Listed(const std::string_view (&names)[N], const std::string& name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A palette made from the whole clip first (the graph holds the pictures
// until the clip has ended), then each picture drawn with it.
constexpr const char* kGifPaletteChain =
    "split[tovrin_all][tovrin_pal];[tovrin_pal]palettegen=stats_mode=full[tovrin_palette];"
    "[tovrin_all][tovrin_palette]paletteuse=dither=sierra2_4a";

bool IsNamedVideoEncoder(const std::string& name) {
  return std::find(std::begin(kNamedVideoEncoders), std::end(kNamedVideoEncoders), name) !=
         std::end(kNamedVideoEncoders);
}

// Reads the stored choices of one format.
class TFormatChoiceReader {
public:
  TFormatChoiceReader(const TIniFile& file, int formatIndex) : file_(file), formatIndex_(formatIndex) {}
  std::string Read(const TFormatKey& key) const { return ReadFormatKey(file_, formatIndex_, key); }

private:
  const TIniFile& file_;
  int formatIndex_;
};

// Whether the output's container is AVI: the forced container, else the one
// the file name's extension (or the profile's extension) selects.
bool OutputIsAvi(const TOutputOptions& output, const TIniFile& profileFile, int formatIndex) {
  if (!output.FileFormat.empty()) return LowerCase(output.FileFormat) == "avi";
  std::string extension;
  const size_t dot = output.FileName.rfind('.');
  const size_t slash = output.FileName.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = output.FileName.substr(dot + 1);
  } else {
    extension = ReadFormatKey(profileFile, formatIndex, profilekeys::FileExt);
  }
  return LowerCase(extension) == "avi";
}

// The H.264 tuning, as options the H.264 encoder takes: the level, the
// constant rate factor for the fixed quantiser, the entropy coder and the
// bit-exact switch as option lines; the rate-control buffer and maximum rate
// (kbit, like every rate of the profiles) through the record's fields.
void ApplyH264Tuning(const TFormatChoiceReader& choices, TOutputOptions& output) {
  output.GOP = StrToInt(choices.Read(formatkeys::ParaGop));
  std::string& lines = output.ExtOptions;
  if (LowerCase(choices.Read(formatkeys::ParaBitExact)) == "true") AppendOptionLine(lines, "flags=+bitexact");
  if (const int level = StrToInt(choices.Read(formatkeys::ParaLevel)); level > 0) {
    AppendOptionLine(lines, "level=" + std::to_string(level));
  }
  if (const int quantiser = StrToInt(choices.Read(formatkeys::ParaQscale)); quantiser > 0) {
    AppendOptionLine(lines, "crf=" + std::to_string(quantiser));
  }
  if (const int bufferSize = StrToInt(choices.Read(formatkeys::ParaBufferSize)); bufferSize > 0) {
    output.BufSize = ClampToInt32(int64_t{bufferSize} * 1000);
  }
  if (const int maxRate = StrToInt(choices.Read(formatkeys::ParaMaxBitrate)); maxRate > 0) {
    output.MaxRate = ClampToInt32(int64_t{maxRate} * 1000);
  }
  if (const int coder = StrToInt(choices.Read(formatkeys::ParaCoder)); coder >= 0) {
    AppendOptionLine(lines, "coder=" + std::to_string(coder));
  }
}

// Audio settings; a blank stored value (a list the profile does not offer)
// sets nothing, like "as source".
void ApplyAudio(const TFormatChoiceReader& choices, TOutputOptions& output) {
  output.AudioCodec = CurrentEncoderName(choices.Read(formatkeys::ParaAudioEncoder));

  const std::string channels = choices.Read(formatkeys::ParaChannel);
  if (channels != kAsSource && !Trim(channels).empty()) output.AudioChannels = StrToInt(channels);

  const std::string volume = choices.Read(formatkeys::ParaVolume);
  if (volume != "256" && !Trim(volume).empty()) output.AudioVolume = StrToInt(volume);

  const std::string sampleRate = choices.Read(formatkeys::ParaSampleRate);
  if (sampleRate != kAsSource && !Trim(sampleRate).empty()) output.AudioSampleRate = StrToInt(sampleRate);

  const std::string bitRate = choices.Read(formatkeys::ParaAudioBitRate);
  if (bitRate != kAsSource && !Trim(bitRate).empty()) {
    // kbit/s as decimal text: 96.5 gives 96500. The small bias keeps a value
    // such as 12.2, which has no exact binary form, from losing a bit.
    const double bits = StrToFloat(bitRate) * 1000.0;
    if (bits > 0) output.AudioBitrate = ClampToInt32(static_cast<int64_t>(std::trunc(bits + 1e-6)));
  }
}

struct TPads {
  int Top, Bottom, Left, Right;
};

// x265's parameters: its own log kept to errors. On fewer than four
// processors x265 codes one picture at a time and the second processor waits
// at every picture's end (1080p at the profile's preset: wall time 1.06-1.08
// of half the processor time); two pictures at once bring it to 1.02 and the
// run 6-14% sooner, with files of the same size.
std::string X265Parameters() {
  const unsigned processors = std::thread::hardware_concurrency();
  std::string parameters = "x265-params=log-level=error";
  if (processors >= 2 && processors < 4) parameters += ":frame-threads=2";
  return parameters;
}

// Constant quality or bit rate, and the speed preset, for the encoders that
// have them. The bit rate is left to the caller unless constant quality is
// in use; true when it is.
bool ApplyRateControl(const TFormatChoiceReader& choices, const std::string& encoder,
                      TOutputOptions& output) {
  const bool quality = LowerCase(choices.Read(formatkeys::ParaRateControl)) == "quality";
  const std::string level = Trim(choices.Read(formatkeys::ParaQuality));
  const std::string preset = Trim(choices.Read(formatkeys::ParaPreset));
  bool constantQuality = false;
  if (Listed(kRateFactorEncoders, encoder)) {
    if (quality && !level.empty()) {
      AppendOptionLine(output.ExtOptions, "crf=" + std::to_string(StrToInt(level)));
      constantQuality = true;
    }
    if (encoder == "libvpx-vp9") {
      // VP9's speed is cpu-used within the "good" deadline; rows are coded
      // in parallel so both cores work at every size.
      AppendOptionLine(output.ExtOptions, "deadline=good");
      AppendOptionLine(output.ExtOptions, "row-mt=1");
      if (!preset.empty())
        AppendOptionLine(output.ExtOptions, "cpu-used=" + std::to_string(StrToInt(preset)));
    } else if (!preset.empty()) {
      AppendOptionLine(output.ExtOptions, "preset=" + preset);
    }
    if (encoder == "libx265") AppendOptionLine(output.ExtOptions, X265Parameters());
  } else if (Listed(kQuantiserEncoders, encoder) && quality && !level.empty()) {
    AppendOptionLine(output.ExtOptions, "qscale=" + std::to_string(StrToInt(level)));
    constantQuality = true;
  }
  return constantQuality;
}

// The quality of the audio-only formats that offer one: FLAC's compression
// level, Vorbis's quality level.
void ApplyAudioQuality(const TFormatChoiceReader& choices, TOutputOptions& output) {
  const std::string level = Trim(choices.Read(formatkeys::ParaQuality));
  if (level.empty()) return;
  if (output.AudioCodec == "flac") {
    AppendOptionLine(output.ExtOptions, "compression_level=" + std::to_string(StrToInt(level)));
  } else if (output.AudioCodec == "libvorbis") {
    AppendOptionLine(output.ExtOptions, "aq=" + std::to_string(StrToInt(level)));
  }
}

// The container the output's file type selects: the forced one, else the
// file name's extension, else the profile's.
std::string OutputExtension(const TOutputOptions& output, const TIniFile& profileFile, int formatIndex) {
  if (!output.FileFormat.empty()) return LowerCase(output.FileFormat);
  const size_t dot = output.FileName.rfind('.');
  const size_t slash = output.FileName.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return LowerCase(output.FileName.substr(dot + 1));
  return LowerCase(ReadFormatKey(profileFile, formatIndex, profilekeys::FileExt));
}

// The largest picture side each encoder takes; a size that follows the
// source is brought within it, its shape kept.
struct TSideLimit {
  std::string_view Encoder;
  int Width, Height;
};
constexpr TSideLimit kSideLimits[] = {
    {"mpeg1video", 4094, 4094}, {"mpeg2video", 4094, 4094},   {"mpeg4", 8190, 8190},
    {"libxvid", 8190, 8190},    {"flv", 4094, 4094},          {"wmv1", 4094, 4094},
    {"wmv2", 4094, 4094},       {"msmpeg4", 4094, 4094},      {"libx264", 8192, 8192},
    {"libx265", 8192, 8192},    {"libvpx-vp9", 16384, 16384}, {"libsvtav1", 16384, 8704},
    {"gif", 65534, 65534},
};

int EvenAtLeastTwo(double value) {
  return std::max(2, static_cast<int>(std::lround(value / 2.0)) * 2);
}

}  // namespace

bool IsOriginalChoice(const std::string& text) {
  return LowerCase(Trim(text)) == "original";
}

std::optional<TPictureSize> ShapeFollowingSize(const std::string& sizeText, TPictureSize shown) {
  if (shown.Width <= 0 || shown.Height <= 0) return std::nullopt;
  const std::string text = LowerCase(Trim(sizeText));
  const double wide = static_cast<double>(shown.Width) / shown.Height;
  if (text == "original") return TPictureSize{EvenAtLeastTwo(shown.Width), EvenAtLeastTwo(shown.Height)};
  auto number = [](const std::string& digits) -> int {
    if (digits.empty() || digits.size() > 5) return 0;
    for (char c : digits)
      if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    return std::stoi(digits);
  };
  if (text.size() > 1 && text.back() == 'p') {
    const int shortSide = number(text.substr(0, text.size() - 1));
    if (shortSide <= 0) return std::nullopt;
    if (shown.Width >= shown.Height)
      return TPictureSize{EvenAtLeastTwo(shortSide * wide), EvenAtLeastTwo(shortSide)};
    return TPictureSize{EvenAtLeastTwo(shortSide), EvenAtLeastTwo(shortSide / wide)};
  }
  constexpr std::string_view kWide = " wide";
  if (text.size() > kWide.size() && text.compare(text.size() - kWide.size(), kWide.size(), kWide) == 0) {
    const int width = number(text.substr(0, text.size() - kWide.size()));
    if (width <= 0) return std::nullopt;
    return TPictureSize{EvenAtLeastTwo(width), EvenAtLeastTwo(width / wide)};
  }
  return std::nullopt;
}

void ApplyLetterBox(int sw, int sh, int w, int h, TOutputOptions& output) {
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  const int ct = std::max(output.CropTop, 0);
  const int cb = std::max(output.CropBottom, 0);
  const int cl = std::max(output.CropLeft, 0);
  const int cr = std::max(output.CropRight, 0);
  const std::string aspect = std::to_string(w) + ":" + std::to_string(h);

  // rw = sw / w and rh = sh / h; compared and applied in exact integer
  // arithmetic, so equal shapes compare equal and sh / rw truncates exactly.
  const int64_t widthRatio = int64_t{sw} * h;   // rw * w * h
  const int64_t heightRatio = int64_t{sh} * w;  // rh * w * h

  auto fitToWidth = [&] {
    const int h0 = static_cast<int>(int64_t{sh} * w / sw) / 2 * 2;
    const int d = h - h0;
    const int p = 2 * (d / 4);
    output.PadTop = p;
    output.PadBottom = p;
    const int e = d - 2 * p;
    const int hp = 2 * ((h0 + e) / 2);
    output.FrameSize = std::to_string(w + cl + cr) + "x" + std::to_string(ct + hp + cb);
    output.AspectRatio = aspect;
  };
  auto fitToHeight = [&] {
    const int w0 = static_cast<int>(int64_t{sw} * h / sh) / 2 * 2;
    const int d = w - w0;
    const int p = 2 * (d / 4);
    output.PadLeft = p;
    output.PadRight = p;
    const int e = d - 2 * p;
    const int wp = 2 * ((w0 + e) / 2);
    output.FrameSize = std::to_string(cl + wp + cr) + "x" + std::to_string(h + ct + cb);
    output.AspectRatio = aspect;
  };
  // Carries the crop like the two fits, so the encoded picture is w x h here
  // too (a crop would otherwise shrink it below the chosen size).
  auto sameShape = [&] {
    output.FrameSize = std::to_string(w + cl + cr) + "x" + std::to_string(h + ct + cb);
    output.AspectRatio = aspect;
  };
  auto byShape = [&] {
    if (widthRatio > heightRatio) {
      fitToWidth();
    } else if (widthRatio < heightRatio) {
      fitToHeight();
    } else {
      sameShape();
    }
  };

  if (w <= sw && h >= sh) fitToWidth();
  if (w >= sw && h <= sh) fitToHeight();
  if (w >= sw && h >= sh) byShape();
  if (w <= sw && h <= sh) byShape();
  if (w == sw && h == sh) {
    // Same size: the crop is made up by padding on the same sides, then the
    // padding is shared evenly between opposite sides.
    output.FrameSize = std::to_string(sw) + "x" + std::to_string(sh);
    output.AspectRatio = std::to_string(sw) + ":" + std::to_string(sh);
    TPads pads{std::max(output.PadTop, 0), std::max(output.PadBottom, 0), std::max(output.PadLeft, 0),
               std::max(output.PadRight, 0)};
    if (cl > 0) pads.Left = 2 * ((pads.Left + cl) / 2);
    if (cr > 0) pads.Right = 2 * ((pads.Right + cr) / 2);
    if (ct > 0) pads.Top = 2 * ((pads.Top + ct) / 2);
    if (cb > 0) pads.Bottom = 2 * ((pads.Bottom + cb) / 2);
    // An even split; when half the total is odd the right or bottom side takes
    // the extra two pixels, so the picture keeps its full size.
    output.PadLeft = 2 * ((pads.Left + pads.Right) / 4);
    output.PadRight = pads.Left + pads.Right - output.PadLeft;
    output.PadTop = 2 * ((pads.Top + pads.Bottom) / 4);
    output.PadBottom = pads.Top + pads.Bottom - output.PadTop;
  }
}

void BuildConversionOptions(const TIniFile& mainFile, const TIniFile& profileFile, int formatIndex,
                            const std::string& zoomMode, const TSourceInfo& source, TOutputOptions& output,
                            TInputOptions& input) {
  // A format never saved converts with the profile's default choices, worked
  // out in memory exactly as the settings dialog would store them.
  TIniFile defaults("");
  const TIniFile* settingsFile = &mainFile;
  if (!mainFile.SectionExists(FormatSection(formatIndex))) {
    SaveFormatChoices(defaults, profileFile,
                      DefaultFormatChoices(ReadFormatProfile(profileFile, formatIndex)));
    settingsFile = &defaults;
  }
  const TFormatChoiceReader choices(*settingsFile, formatIndex);

  const std::string stored = choices.Read(formatkeys::ParaVideoEncoder);
  if (Trim(stored).empty()) {
    ApplyAudio(choices, output);
    ApplyAudioQuality(choices, output);
    AppendOptionLine(input.ExtOptions, "vn=1");
    return;
  }

  output.FileFormat = ForcedContainer(ReadFormatKey(profileFile, formatIndex, profilekeys::Format));

  // Copying is decided per row at Start, where the source's codec is known;
  // the options are those of the format's first encoder, which encodes a row
  // whose video cannot be copied.
  const bool copyChosen = stored == "copy";
  const std::string encoder =
      copyChosen ? FirstEncoderBesidesCopy(ReadFormatProfile(profileFile, formatIndex), flVideoEncoder)
                 : stored;
  if (IsNamedVideoEncoder(encoder)) output.VideoCodec = CurrentEncoderName(encoder);
  if (copyChosen) output.VideoCodec = "copy";
  // The DivX tag is an AVI fourcc; the MPEG-4 family containers reject it.
  if (encoder == "mpeg4" && OutputIsAvi(output, profileFile, formatIndex)) output.VideoTag = "DIVX";
  // The classic formats' H.264 tuning (a low level, a small rate cap) fits
  // their small sizes; the formats added since use the encoder's own.
  if (encoder == "libx264" && formatIndex < kClassicFormatCount) ApplyH264Tuning(choices, output);
  const bool constantQuality = ApplyRateControl(choices, encoder, output);
  const std::string extension = OutputExtension(output, profileFile, formatIndex);
  // H.265 in the MPEG-4 family: the tag Apple players and browsers want.
  if (encoder == "libx265" && (extension == "mp4" || extension == "mov" || extension == "m4v"))
    output.VideoTag = "hvc1";
  if (Listed(kRateFactorEncoders, encoder) && formatIndex >= kClassicFormatCount) {
    // 10-bit and 4:4:4 sources come out as 8-bit 4:2:0, which plays everywhere.
    AppendOptionLine(output.ExtOptions, "pix_fmt=yuv420p");
  }
  if (encoder == "gif") {
    AppendOptionLine(output.ExtOptions, "pix_fmt=pal8");
    output.VideoFilters = kGifPaletteChain;
  }
  // A video format without sound (GIF).
  if (!ReadFormatProfile(profileFile, formatIndex).List(flAudioEncoder).Offered()) output.DisableAudio = true;

  const std::string videoBitRate =
      constantQuality ? std::string() : choices.Read(formatkeys::ParaVideoBitRate);
  if (videoBitRate == kAsSource) {
    if (source.VideoBitRate > 0) output.VideoBitrate = source.VideoBitRate;
  } else if (!Trim(videoBitRate).empty()) {
    output.VideoBitrate = ClampToInt32(int64_t{StrToInt(videoBitRate)} * 1000);
  }

  // "Original" leaves the rate unset: the source's pictures pass unchanged.
  const std::string frameRate = choices.Read(formatkeys::ParaFrameRate);
  if (frameRate != kAsSource && !IsOriginalChoice(frameRate) && !Trim(frameRate).empty())
    output.FrameRateText = frameRate;

  // Target size; 0 x 0 when the stored text names none.
  int width = 0;
  int height = 0;
  const std::string size = choices.Read(formatkeys::ParaVideoSize);
  const int cropWidth = std::max(output.CropLeft, 0) + std::max(output.CropRight, 0);
  const int cropHeight = std::max(output.CropTop, 0) + std::max(output.CropBottom, 0);
  TPictureSize shown = UprightDisplaySize(source);
  shown.Width -= cropWidth;
  shown.Height -= cropHeight;
  if (std::optional<TPictureSize> following = ShapeFollowingSize(size, shown)) {
    for (const TSideLimit& limit : kSideLimits) {
      if (limit.Encoder != encoder) continue;
      const double scale = std::min({1.0, static_cast<double>(limit.Width) / following->Width,
                                     static_cast<double>(limit.Height) / following->Height});
      if (scale < 1.0) {
        following->Width = std::min(limit.Width, EvenAtLeastTwo(following->Width * scale));
        following->Height = std::min(limit.Height, EvenAtLeastTwo(following->Height * scale));
      }
    }
    // The source's own shape at the chosen size: nothing to letter-box, in
    // any zoom mode. The frame size carries the crop, which the converter
    // takes off it.
    output.FrameSize =
        std::to_string(following->Width + cropWidth) + "x" + std::to_string(following->Height + cropHeight);
    output.AspectRatio = std::to_string(following->Width) + ":" + std::to_string(following->Height);
    ApplyAudio(choices, output);
    ApplyAudioQuality(choices, output);
    output.PadColor = 0;
    return;
  }
  // Pictures stored on their side are converted upright.
  const TPictureSize upright = UprightPictureSize(source);
  if (size == kAsSource) {
    // Encoders take even sizes only; an odd source loses its last row or column.
    width = upright.Width / 2 * 2;
    height = upright.Height / 2 * 2;
  } else {
    const size_t x = size.find('x');
    if (x != std::string::npos && x > 0) {
      width = StrToInt(size.substr(0, x));
      height = StrToInt(size.substr(x + 1));
    }
    // H.263 knows a few picture sizes only; others are raised to the next one.
    constexpr std::string_view kH263Sizes = "704x576,352x288,176x144,160x120,128x96";
    if (LowerCase(output.VideoCodec) == "h263" && kH263Sizes.find(size) == std::string_view::npos) {
      if (width > 176 && width <= 352) {
        width = 352;
        height = 288;
      }
      if (width > 352) {
        width = 704;
        height = 576;
      }
    }
  }

  // Without a source picture or a target size there is nothing to fit: the
  // job keeps the source size less the crop, like the other zoom modes.
  // The fit goes by the shape the source is shown in: pixels that are not
  // square (DVD, anamorphic) widen or narrow the stored picture. The output
  // has square pixels, which its aspect (the chosen size) says.
  // The fit uses the upright picture: the converter turns a rotated source
  // upright before it crops, scales and pads.
  if (zoomMode == kZoomLetterBox) {
    const TPictureSize shownUpright = UprightDisplaySize(source);
    ApplyLetterBox(shownUpright.Width, shownUpright.Height, width, height, output);
  }

  ApplyAudio(choices, output);
  ApplyAudioQuality(choices, output);
  output.PadColor = 0;
}

void BuildConversionOptions(const TGlobalObject& global, int formatIndex, const std::string& zoomMode,
                            const TSourceInfo& source, TOutputOptions& output, TInputOptions& input) {
  const TIniFile mainFile(global.MainIniFile());
  const TIniFile profileFile(global.FormatIniFile());
  BuildConversionOptions(mainFile, profileFile, formatIndex, zoomMode, source, output, input);
}

namespace {

// Where a point of the source picture lands in the encoded picture: the crop
// taken off, the rest scaled to the picture inside the pads (the frame size
// less the crop, or the cropped source when no size is set), the pads added.
class TSourceToOutput {
public:
  TSourceToOutput(int sourceWidth, int sourceHeight, const TOutputOptions& output) {
    cropLeft_ = std::max(output.CropLeft, 0);
    cropTop_ = std::max(output.CropTop, 0);
    const int cropWidth = sourceWidth - cropLeft_ - std::max(output.CropRight, 0);
    const int cropHeight = sourceHeight - cropTop_ - std::max(output.CropBottom, 0);
    if (cropWidth <= 0 || cropHeight <= 0) return;
    int innerWidth = cropWidth, innerHeight = cropHeight;
    const size_t x = output.FrameSize.find('x');
    if (x != std::string::npos) {
      const int width = StrToIntDef(output.FrameSize.substr(0, x), 0);
      const int height = StrToIntDef(output.FrameSize.substr(x + 1), 0);
      if (width > 0 && height > 0) {
        innerWidth = width - cropLeft_ - std::max(output.CropRight, 0);
        innerHeight = height - cropTop_ - std::max(output.CropBottom, 0);
      }
    }
    if (innerWidth <= 0 || innerHeight <= 0) return;
    scaleX_ = static_cast<double>(innerWidth) / cropWidth;
    scaleY_ = static_cast<double>(innerHeight) / cropHeight;
    padLeft_ = std::max(output.PadLeft, 0);
    padTop_ = std::max(output.PadTop, 0);
    known_ = true;
  }

  void Map(int& x, int& y) const {
    if (!known_) return;
    x = padLeft_ + static_cast<int>(std::lround((x - cropLeft_) * scaleX_));
    y = padTop_ + static_cast<int>(std::lround((y - cropTop_) * scaleY_));
  }

private:
  bool known_ = false;
  int cropLeft_ = 0, cropTop_ = 0, padLeft_ = 0, padTop_ = 0;
  double scaleX_ = 1, scaleY_ = 1;
};

}  // namespace

std::string WatermarkPlacementError(const TWatermark& watermark, int sourceWidth, int sourceHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return {};
  auto check = [&](bool on, const char* what, int x, int y) -> std::string {
    if (!on || (x >= 0 && y >= 0 && x < sourceWidth && y < sourceHeight)) return {};
    return FormatText("the %s position %d,%d lies outside the %dx%d picture", what, x, y, sourceWidth,
                      sourceHeight);
  };
  std::string error =
      check(watermark.AddText && !watermark.Text.empty(), "text", watermark.TextX, watermark.TextY);
  if (error.empty()) error = check(watermark.AddImage, "picture", watermark.ImageX, watermark.ImageY);
  return error;
}

std::vector<TVideoOverlay> WatermarkOverlays(const TWatermark& watermark, int sourceWidth, int sourceHeight,
                                             const TOutputOptions& output, std::vector<std::string>* notes) {
  const TSourceToOutput toOutput(sourceWidth, sourceHeight, output);
  // A position in the part the crop cuts away moves to the nearest point of
  // what is kept, and the notes say so.
  const int left = std::max(output.CropLeft, 0), top = std::max(output.CropTop, 0);
  const int right = sourceWidth - std::max(output.CropRight, 0) - 1;
  const int bottom = sourceHeight - std::max(output.CropBottom, 0) - 1;
  auto keepVisible = [&](const char* what, int& x, int& y) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || right < left || bottom < top) return;
    const int inX = std::clamp(x, left, right), inY = std::clamp(y, top, bottom);
    if (inX == x && inY == y) return;
    if (notes)
      notes->push_back(
          FormatText("the %s position %d,%d lies in the part the crop cuts away: placed at %d,%d", what, x, y,
                     inX, inY));
    x = inX;
    y = inY;
  };
  std::vector<TVideoOverlay> overlays;
  if (watermark.AddText && !watermark.Text.empty()) {
    TVideoOverlay text;
    text.Kind = okText;
    text.Text = watermark.Text;
    text.FontFamily = watermark.FontFamily;
    text.X = watermark.TextX;
    text.Y = watermark.TextY;
    text.Moving = watermark.TextScrolling;
    keepVisible("text", text.X, text.Y);
    toOutput.Map(text.X, text.Y);
    overlays.push_back(text);
  }
  if (watermark.AddImage) {
    TVideoOverlay image;
    image.Kind = okImage;
    image.ImageFile = watermark.ImageFile;
    image.X = watermark.ImageX;
    image.Y = watermark.ImageY;
    image.Moving = watermark.ImageDancing;
    keepVisible("picture", image.X, image.Y);
    toOutput.Map(image.X, image.Y);
    overlays.push_back(image);
  }
  if (watermark.AddWatermarkImage) {
    TVideoOverlay corner;
    corner.Kind = okWatermarkImage;
    corner.ImageFile = watermark.WatermarkFile;
    overlays.push_back(corner);
  }
  return overlays;
}
