// Opening an input: the collected options go into the open call, the input's
// properties come back into the session for the outputs that follow.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/binding/CodecLock.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/OpenError.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// True when the file name's extension, lower-cased and with its dot, is a
// leading part of ".rmvb": RealMedia decoders may not report a pixel format.
bool HasRealMediaExtension(const std::string& fileName) {
  // Only a dot after the last slash starts an extension, so "dir.v2/clip" has none and gives
  // false.
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = fileName.substr(dot);
  // Case is ignored: ".RM" becomes ".rm", a leading part of ".rmvb", and gives true; ".rmx" gives
  // false.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string real = ".rmvb";
  return extension.size() <= real.size() && real.compare(0, extension.size(), extension) == 0;
}

void SetEntry(DictionaryPtr& dictionary, const char* key, const std::string& value) {
  // The owning pointer gives up the dictionary while the library call may replace it (it allocates
  // one when none exists yet), then takes back whatever pointer the call left.
  AVDictionary* raw = dictionary.release();
  FF.av_dict_set(&raw, key, value.c_str(), 0);
  dictionary.reset(raw);
}

}  // namespace

std::string TCustomFFmpeg::ImageFormatName(const std::string& name) {
  // Only "pgmyuv" is renamed; it also turns on PgmyuvCompatibility, which ResetInputOptions does
  // not clear, so OpenInputFile forces the PGMYUV codec id on every input opened afterwards.
  if (name != "pgmyuv") return name;
  PgmyuvCompatibility = 1;
  Log(1, "pgmyuv format is deprecated, use image2");
  return "image2";
}

void TCustomFFmpeg::SetForcedInputFormat(const std::string& name) {
  // An empty name keeps whatever input format was already forced.
  if (name.empty()) return;
  const std::string format = ImageFormatName(name);
  ForcedInputFormat = FF.av_find_input_format(format.c_str());
  // The error names the format as given, not the image2 it may have been mapped to.
  if (!ForcedInputFormat) throw FFMpegException(FormatText("Unknown input format: %s", name.c_str()));
}

void TCustomFFmpeg::ScanInputStreamTypes(bool& hasVideo, bool& hasAudio, bool& hasSubtitle) {
  // All three flags start false and only turn true; they cover every stream of every input opened
  // so far.
  hasVideo = hasAudio = hasSubtitle = false;
  for (int i = 0; i < InputFileCount; ++i) {
    for (unsigned j = 0; j < InputFiles[i]->nb_streams; ++j) {
      const int type = InputFiles[i]->streams[j]->codecpar->codec_type;
      // A codec type outside the library's known range throws instead of being ignored.
      if (type < AVMEDIA_TYPE_UNKNOWN || type >= AVMEDIA_TYPE_NB)
        throw FFMpegException("invalid codec_type of input file");
      // A cover picture stored with the sound is no video to convert.
      if (type == AVMEDIA_TYPE_VIDEO &&
          !(InputFiles[i]->streams[j]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        hasVideo = true;
      if (type == AVMEDIA_TYPE_AUDIO) hasAudio = true;
      if (type == AVMEDIA_TYPE_SUBTITLE) hasSubtitle = true;
    }
  }
}

void TCustomFFmpeg::ResetInputOptions() {
  // Per-input choices, cleared after every open attempt, successful or not, so they never carry
  // over to the next input; the forced output format is cleared along with the input one.
  VideoCodecName.clear();
  AudioCodecName.clear();
  SubtitleCodecName.clear();
  ForcedInputFormat = nullptr;
  ForcedOutputFormat = nullptr;
  VideoChannel = 0;
  RateEmu = 0;
}

bool TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
  // Too many inputs throws; the other failures below return false.
  if (InputFileCount >= MaxFiles)
    throw FFMpegException(FormatText("Too many input files: at most %d are allowed", MaxFiles));
  EnsureOptionHolders();
  // False returns go through here so a failed open does not leave its options to the next input;
  // LastError is set beforehand where this function reports the failure.
  auto fail = [this] {
    ResetInputOptions();
    return false;
  };

  // What the old parameter record carried; demuxers that have such an option
  // (raw audio and video, image sequences) take it, the others ignore it.
  DictionaryPtr options;
  if (AudioSampleRate > 0) SetEntry(options, "sample_rate", std::to_string(AudioSampleRate));
  if (AudioChannels > 0) SetEntry(options, "channels", std::to_string(AudioChannels));
  if (FrameRate.num > 0 && FrameRate.den > 0)
    SetEntry(options, "framerate", FormatText("%d/%d", FrameRate.num, FrameRate.den));
  // Raw demuxers get the padded size: a 320x240 frame with PadLeft and PadRight of 8 asks for
  // "336x240".
  const int width = FrameWidth + PadLeft + PadRight;
  const int height = FrameHeight + PadTop + PadBottom;
  if (width > 0 && height > 0) SetEntry(options, "video_size", FormatText("%dx%d", width, height));
  // A format number the library has no name for adds no entry.
  if (FramePixFmt >= 0) {
    if (const char* pixelFormat = FF.av_get_pix_fmt_name(static_cast<AVPixelFormat>(FramePixFmt)))
      SetEntry(options, "pixel_format", pixelFormat);
  }
  if (VideoChannel != 0) SetEntry(options, "channel", std::to_string(VideoChannel));
  if (!VideoStandard.empty()) SetEntry(options, "standard", VideoStandard);
  if (LoopInput) SetEntry(options, "loop", "1");

  const AVCodec* decoders[3] = {nullptr, nullptr, nullptr};
  const std::string* names[3] = {&VideoCodecName, &AudioCodecName, &SubtitleCodecName};
  const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
  // Each named decoder must exist; a missing one fails the open before any context is allocated.
  for (int k = 0; k < 3; ++k) {
    if (names[k]->empty()) continue;
    decoders[k] = FindCodecByName(*names[k], types[k], false);
    if (!decoders[k]) return fail();
  }

  // The context is made here, not by the open call, so the chosen decoders and the format options
  // are in place when probing starts.
  AVFormatContext* context = FF.avformat_alloc_context();
  if (!context) {
    LastError = FormatOpenError(fileName, AVERROR(ENOMEM));
    return fail();
  }
  if (decoders[0]) {
    context->video_codec_id = decoders[0]->id;
    context->video_codec = decoders[0];
  }
  // Set after the named video decoder, so in pgmyuv mode the PGMYUV id wins over that decoder's
  // id.
  if (PgmyuvCompatibility) context->video_codec_id = AV_CODEC_ID_PGMYUV;
  if (decoders[1]) {
    context->audio_codec_id = decoders[1]->id;
    context->audio_codec = decoders[1];
  }
  if (decoders[2]) {
    context->subtitle_codec_id = decoders[2]->id;
    context->subtitle_codec = decoders[2];
  }
  SetContextOptions(context, FormatOptions, AV_OPT_FLAG_DECODING_PARAM);

  // Ownership goes to a raw pointer for the open call and comes back afterwards, so whatever
  // entries the call leaves are freed with options.
  AVDictionary* openOptions = options.release();
  const int opened = OpenLocalInput(&context, fileName, ForcedInputFormat, &openOptions);
  options.reset(openOptions);
  if (opened < 0) {
    LastError = FormatOpenError(fileName, opened);
    return fail();
  }
  // From here the input owns the context, so the throw on a bad codec type below and every early
  // return free it.
  InputContextPtr input(context);

  // Only the matching program is read; when no program has that id, all of them are discarded.
  if (ProgramId != 0) {
    for (unsigned i = 0; i < context->nb_programs; ++i)
      if (context->programs[i]->id != ProgramId) context->programs[i]->discard = AVDISCARD_ALL;
  }

  {
    // One dictionary per stream, each with the decoder limits, freed after probing whatever its
    // result; with no streams the call gets null.
    std::vector<AVDictionary*> streamOptions(context->nb_streams, nullptr);
    for (AVDictionary*& entry : streamOptions) AddDecoderLimits(&entry);
    int found;
    {
      // Probing opens decoders, so it runs under the shared codec lock.
      std::lock_guard<std::mutex> guard(CodecLock());
      found = FF.avformat_find_stream_info(context, streamOptions.empty() ? nullptr : streamOptions.data());
    }
    for (AVDictionary*& entry : streamOptions) FF.av_dict_free(&entry);
    // A probing failure fails the open only when Verbose is 0 or more; quieter runs go on with
    // what was found.
    if (found < 0 && Verbose >= 0) {
      LastError = FormatText("%s: could not find codec parameters", fileName.c_str());
      return fail();
    }
  }

  // A start at or past the end of the input would convert nothing into an
  // output with no streams.
  if (StartTime > 0 && context->duration > 0 && context->duration != AV_NOPTS_VALUE &&
      StartTime >= context->duration) {
    // For example a start of 90,000,000 µs against a 60,000,000 µs input fails here.
    LastError = FormatText("%s: the start time %0.2f s lies past the end of the input (%0.2f s)",
                           fileName.c_str(), static_cast<double>(StartTime) / 1000000.0,
                           static_cast<double>(context->duration) / 1000000.0);
    return fail();
  }
  // The seek target adds the input's own start: a stream starting at 1,400,000 µs with StartTime
  // 10,000,000 seeks to 11,400,000. With StartTime 0 no seek happens, but the sum still sets the
  // time offset below.
  int64_t timestamp = StartTime;
  if (context->start_time != AV_NOPTS_VALUE) timestamp += context->start_time;
  if (StartTime != 0) {
    // Only a positive start marks InputStartGiven; StartTime goes back to 0 so it applies to this
    // input only.
    InputStartGiven = StartTime > 0;
    // A failed seek leaves the input where the library put it.
    FF.av_seek_frame(context, -1, timestamp, AVSEEK_FLAG_BACKWARD);
    StartTime = 0;
  }

  // Each stream of a kind overwrites the session's fields for that kind, so the last video and the
  // last audio stream of the input set the values kept.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    AVCodecParameters* parameters = stream->codecpar;
    const int type = parameters->codec_type;
    if (type < AVMEDIA_TYPE_UNKNOWN || type >= AVMEDIA_TYPE_NB) throw FFMpegException("invalid codec_type");
    if (type == AVMEDIA_TYPE_VIDEO) {
      FrameHeight = parameters->height;
      FrameWidth = parameters->width;
      // The stream's sample aspect is preferred; the codec's is the fallback.
      AVRational sampleAspect = stream->sample_aspect_ratio.num != 0 ? stream->sample_aspect_ratio
                                                                     : parameters->sample_aspect_ratio;
      double ratio = sampleAspect.num != 0 && sampleAspect.den != 0
                         ? static_cast<double>(sampleAspect.num) / sampleAspect.den
                         : 0.0;
      // Display aspect is width times sample aspect over height: 720x576 with 16/15 gives about
      // 1.333. No sample aspect gives width/height; no size and no aspect gives 4/3, and no size
      // keeps the bare sample aspect.
      if (FrameWidth * FrameHeight != 0)
        ratio = ratio != 0 ? FrameWidth * ratio / FrameHeight : static_cast<double>(FrameWidth) / FrameHeight;
      else if (ratio == 0)
        ratio = 4.0 / 3.0;
      // Pictures stored on their side are turned upright before anything
      // else: the sizes, crops and aspect of the options are upright ones.
      std::string note;
      const int rotation = StreamRotation(stream, &note);
      if (!note.empty()) Log(1, "Input stream #%d: %s", static_cast<int>(i), note.c_str());
      // A 1920x1080 picture at 16:9 turned by 90 degrees becomes 1080x1920 with aspect 0.5625.
      if (rotation == 90 || rotation == 270) {
        std::swap(FrameWidth, FrameHeight);
        ratio = 1.0 / ratio;
      }
      FrameAspectRatio = static_cast<float>(ratio);

      // A RealMedia stream with no reported pixel format is taken as YUV 4:2:0.
      if (parameters->format == AV_PIX_FMT_NONE && HasRealMediaExtension(fileName))
        parameters->format = AV_PIX_FMT_YUV420P;
      FramePixFmt = parameters->format;

      const AVRational containerRate = stream->r_frame_rate;
      const AVRational codecRate = stream->avg_frame_rate;
      // Logged only when Verbose is above 0; the container rate is taken either way.
      if (codecRate.num != 0 && codecRate.den != 0 && containerRate.den != 0 &&
          (codecRate.num != containerRate.num || codecRate.den != containerRate.den) && Verbose > 0)
        Log(1,
            "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f "
            "(%d/%d)",
            static_cast<int>(i), static_cast<double>(codecRate.num) / codecRate.den, codecRate.num,
            codecRate.den, static_cast<double>(containerRate.num) / containerRate.den, containerRate.num,
            containerRate.den);
      FrameRate = containerRate;
      // A variable rate (phones slow down in low light) has no real rate:
      // the container's is then the finest one its times need (60 for a mix
      // of 30 and 20 pictures a second), which would repeat most pictures.
      // Such a stream keeps its average rate, to a hundredth.
      if (codecRate.num > 0 && codecRate.den > 0 && containerRate.num > 0 && containerRate.den > 0 &&
          static_cast<double>(codecRate.num) / codecRate.den <
              0.99 * static_cast<double>(containerRate.num) / containerRate.den) {
        // Example: an average of 24000/1001 (23.976) against a container rate of 60 is below 59.4,
        // so it gives 2398/100, reduced to 1199/50.
        const double average = static_cast<double>(codecRate.num) / codecRate.den;
        AVRational rounded{static_cast<int>(std::lround(average * 100)), 100};
        FF.av_reduce(&rounded.num, &rounded.den, rounded.num, rounded.den, INT32_MAX);
        // An average that rounds to zero keeps the container's rate.
        if (rounded.num > 0) FrameRate = rounded;
      }

      // Disabling wins over a discard level; the level is cast straight to the library's discard
      // values.
      if (VideoDisable)
        stream->discard = AVDISCARD_ALL;
      else if (VideoDiscard != 0)
        stream->discard = static_cast<AVDiscard>(VideoDiscard);
    } else if (type == AVMEDIA_TYPE_AUDIO) {
      AudioChannels = parameters->ch_layout.nb_channels;
      AudioSampleRate = parameters->sample_rate;
      AudioSampleFmt = parameters->format;
      // Audio has only the on/off switch, no discard level as video has.
      if (AudioDisable) stream->discard = AVDISCARD_ALL;
    } else if (type == AVMEDIA_TYPE_SUBTITLE) {
      if (SubtitleDisable) stream->discard = AVDISCARD_ALL;
    }
  }

  // TotalDuration is kept in milliseconds and grows to the longest input: 95,500,000 µs gives
  // 95,500.
  if (context->duration != AV_NOPTS_VALUE) {
    const int64_t duration = context->duration / 1000;
    if (duration > TotalDuration) TotalDuration = duration;
  }

  const int index = InputFileCount;
  InputFiles.Reset(index, input.release());
  // Without CopyTs the seek target is subtracted so the output starts near zero: an offset of 0
  // and a target of 11,400,000 give -11,400,000; with CopyTs the input's own times are kept.
  InputTsOffsets[index] = CopyTs ? InputTsOffset : InputTsOffset - timestamp;
  // Decoders are opened by the run; they read the input at its native rate
  // when this was asked for the input.
  InputRateEmu[index] = RateEmu;
  if (Verbose >= 0) FF.av_dump_format(context, index, fileName.c_str(), 0);
  // Counted only once the context, time offset and rate are stored at this index.
  ++InputFileCount;
  ResetInputOptions();
  return true;
}
