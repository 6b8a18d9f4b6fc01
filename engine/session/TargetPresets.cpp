// The vcd, svcd, dvd, dv and dv50 presets and the detection of the TV norm.
#include <cmath>
#include <utility>
#include <vector>

#include "engine/binding/MediaLibraries.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// Film is chosen only by the norm text or the fallback, never by rate detection. Everywhere below,
// any norm other than PAL takes the NTSC picture sizes, pixel format and group of pictures.
enum class TNorm { Unknown, Pal, Ntsc, Film };

// A frame rate in thousandths of a frame per second.
TNorm NormOfRate(long milliRate) {
  // Exact matches only. 25/1 gives 25000 (PAL). 30000/1001 gives 29970 (NTSC). 24000/1001 gives
  // 23976, which counts as NTSC, not film.
  if (milliRate == 25000) return TNorm::Pal;
  if (milliRate == 29970 || milliRate == 23976) return TNorm::Ntsc;
  return TNorm::Unknown;
}

// The caller must ensure den is nonzero. lround rounds 29970.03 to 29970 and 23976.02 to 23976.
long MilliRate(AVRational rate) {
  return std::lround(static_cast<double>(rate.num) * 1000.0 / static_cast<double>(rate.den));
}

// The disc presets: their codecs, container, picture size by norm, and the
// generic options each sets after the group of pictures (in this order).
struct TDiscPreset {
  const char* Name;
  const char* VideoCodec;
  const char* AudioCodec;
  const char* PalSize;
  const char* NtscSize;
  // These options are set after "gop", in the listed order.
  std::vector<std::pair<const char*, const char*>> GenericOptions;
  int AudioSampleRate;
  bool AlwaysStereo;   // else only mono becomes stereo
  float MuxPreload;    // negative: left as it is
  const char* Aspect;  // assumed when none is set
};

// Returns an entry of the static table, which lives for the whole program. Returns nullptr for
// "dv", "dv50" and any unknown name.
const TDiscPreset* FindDiscPreset(const std::string& target) {
  static const TDiscPreset kPresets[] = {
      {"vcd",
       "mpeg1video",
       "mp2",
       "352x288",
       "352x240",
       {{"b", "1150000"},
        {"maxrate", "1150000"},
        {"minrate", "1150000"},
        {"bufsize", "327680"},
        {"ab", "224000"},
        {"packetsize", "2324"},
        {"muxrate", "1411200"}},
       44100,
       true,
       0.44f,
       "4:3"},
      {"svcd",
       "mpeg2video",
       "mp2",
       "480x576",
       "480x480",
       {{"b", "2040000"},
        {"maxrate", "2516000"},
        {"minrate", "0"},
        {"bufsize", "1835008"},
        {"flags", "+scan_offset"},
        {"ab", "224000"},
        {"packetsize", "2324"}},
       44100,
       false,
       -1,
       "4:3"},
      {"dvd",
       "mpeg2video",
       "ac3",
       "720x576",
       "720x480",
       {{"b", "6000000"},
        {"maxrate", "9000000"},
        {"minrate", "0"},
        {"bufsize", "1835008"},
        {"packetsize", "2048"},
        {"muxrate", "10080000"},
        {"ab", "448000"}},
       48000,
       false,
       -1,
       "16:9"},
  };
  for (const TDiscPreset& preset : kPresets)
    if (target == preset.Name) return &preset;
  return nullptr;
}

}  // namespace

// A norm given as text wins. Otherwise the norm comes from the session's frame rate, then from the
// inputs' video rates, then from the fallback.
void TCustomFFmpeg::SetTarget(const std::string& target, const std::string& normText,
                              const std::string& fallbackNorm) {
  TNorm norm = TNorm::Unknown;
  if (normText == "pal") norm = TNorm::Pal;
  if (normText == "ntsc") norm = TNorm::Ntsc;
  if (normText == "film") norm = TNorm::Film;
  if (norm == TNorm::Unknown) {
    // The default rate 0/0 counts as unset, so with no norm text and no rate set this throws
    // before any input is examined.
    if (FrameRate.den == 0) throw FFMpegException("frame_rate is invalid.");
    norm = NormOfRate(MilliRate(FrameRate));
    // Inputs are scanned in order. The first video stream whose rate maps to a norm decides, and
    // scanning then stops.
    for (int i = 0; i < InputFileCount && norm == TNorm::Unknown; ++i) {
      for (unsigned j = 0; j < InputFiles[i]->nb_streams && norm == TNorm::Unknown; ++j) {
        const AVStream* stream = InputFiles[i]->streams[j];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        AVRational rate = stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num != 0 && rate.den != 0) norm = NormOfRate(MilliRate(rate));
      }
    }
    if (norm == TNorm::Unknown) {
      // Any fallback text other than "film" or "ntsc", including an empty one, gives PAL.
      norm = fallbackNorm == "film" ? TNorm::Film : fallbackNorm == "ntsc" ? TNorm::Ntsc : TNorm::Pal;
    }
    if (Verbose > 0) Log(1, "Assuming %s for target.", norm == TNorm::Pal ? "PAL" : "NTSC");
  }

  const bool pal = norm == TNorm::Pal;
  const char* rate = pal ? "25" : norm == TNorm::Ntsc ? "30000/1001" : "24000/1001";
  auto assumeAspect = [&](const char* aspect) {
    // An aspect already set by the options is kept.
    if (FrameAspectRatio != 0) return;
    Log(1, "Assuming %s for aspect ratio", aspect);
    ParseOption("aspect", aspect);
  };

  if (const TDiscPreset* preset = FindDiscPreset(target)) {
    ParseOption("vcodec", preset->VideoCodec);
    ParseOption("acodec", preset->AudioCodec);
    SetForcedOutputFormat(preset->Name);
    ParseOption("s", pal ? preset->PalSize : preset->NtscSize);
    ParseOption("r", rate);
    // 15 pictures for PAL, 18 for NTSC and film.
    SetGenericOption("gop", pal ? "15" : "18");
    for (const auto& [name, value] : preset->GenericOptions) SetGenericOption(name, value);
    AudioSampleRate = preset->AudioSampleRate;
    // vcd always gets 2 channels. svcd and dvd turn only mono into stereo, so 6 channels stay 6.
    if (preset->AlwaysStereo || AudioChannels == 1) AudioChannels = 2;
    // Only vcd's 0.44 s passes this test; the others carry -1.
    if (preset->MuxPreload >= 0) MuxPreload = preset->MuxPreload;
    assumeAspect(preset->Aspect);
  } else if (target == "dv" || target == "dv50") {
    SetForcedOutputFormat("dv");
    ParseOption("s", pal ? "720x576" : "720x480");
    // dv50 is 4:2:2 for every norm. dv is 4:2:0 for PAL and 4:1:1 otherwise, film included.
    ParseOption("pix_fmt", target == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    ParseOption("r", rate);
    AudioSampleRate = 48000;
    AudioChannels = 2;
  } else {
    // Any target other than vcd, svcd, dvd, dv or dv50 ends here.
    throw FFMpegException("Unknown target type");
  }
}
