/*
 * Opens a media container through the loaded media libraries, or attaches to one opened elsewhere,
 * then turns its fields into info records and a text report. OpenFile and AttachContext both call
 * CloseFile first. They then call CountStreams, which records the stream counts and the first
 * stream of each kind that the stream getters and the report read. CloseFile resets those counters
 * to -1 and clears the frame reader's state. Only a context this probe opened is closed. The
 * getters log and return empty or -1 values while nothing is loaded, and stream times are rescaled
 * from each stream's time base to microseconds before they are formatted.
 */
#include "engine/probe/AVProbe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EngineError.h"
#include "engine/binding/EngineLog.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/OpenError.h"
#include "engine/binding/PictureGeometry.h"

namespace {

// The target time base of every rescale in this file.
constexpr AVRational kMicroseconds{1, 1000000};

// The lookup passes no AV_DICT_MATCH_CASE, so the key's case is ignored; only the first matching
// entry is read.
std::string Tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = FF.av_dict_get(metadata, key, nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

// Unknown times map to -1, which cannot be told apart from a real -1 µs. Example: 90000 in 1/90000
// gives 1000000.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  if (value == AV_NOPTS_VALUE) return -1;
  return FF.av_rescale_q(value, timeBase, kMicroseconds);
}

// "%d.%.6d": seconds and microseconds, both truncated toward zero.
std::string StartTimeText(int64_t microseconds) {
  // Example: 1500000 µs gives "1.500000".
  return FormatText("%d.%.6d", static_cast<int>(microseconds / 1000000),
                    static_cast<int>(microseconds % 1000000));
}

// The stream a stream-info getter describes: the given index, or the first
// stream of the type for a negative one. Null (with the reason logged) when
// no file is loaded, the index is out of range or the stream is of another
// type.
const AVStream* CheckedStream(const AVFormatContext* context, int streamIndex, int firstOfType,
                              int streamCount, AVMediaType type) {
  // The name is only used in log text; every non-audio type prints as "video".
  const char* typeName = type == AVMEDIA_TYPE_AUDIO ? "audio" : "video";
  if (!context) {
    EngineLog(1, "file not loaded.\n");
    return nullptr;
  }
  // A negative index picks the first stream of the type; a first index of -1 means the file has
  // none.
  if (streamIndex < 0) {
    streamIndex = firstOfType;
    if (streamIndex < 0) {
      EngineLog(0, "no %s stream.\n", typeName);
      return nullptr;
    }
  }
  if (streamIndex >= streamCount) {
    EngineLog(0, "stream index #%d is invalid.\n", streamIndex);
    return nullptr;
  }
  const AVStream* stream = context->streams[streamIndex];
  // The index is valid but names a stream of another kind, for example an audio index passed to
  // the video getter.
  if (stream->codecpar->codec_type != type) {
    EngineLog(0, "stream #%d is not %s stream.\n", streamIndex, typeName);
    return nullptr;
  }
  return stream;
}

// Whether the stream at streamIndex is of the type; false (with the reason
// logged) when no file is loaded or the index is out of range.
bool IsStreamOfType(const AVFormatContext* context, int streamIndex, int streamCount, AVMediaType type) {
  if (!context) {
    EngineLog(1, "file not loaded.\n");
    return false;
  }
  if (streamIndex < 0 || streamIndex >= streamCount) {
    EngineLog(0, "stream index #%d is invalid.\n", streamIndex);
    return false;
  }
  return context->streams[streamIndex]->codecpar->codec_type == type;
}

// Fills the fields the two stream records share.
template <typename Info>
void FillCommonStreamInfo(const AVStream* stream, Info& info) {
  // Longer tags are cut to three characters, so "english" becomes "eng".
  info.Language = Tag(stream->metadata, "language").substr(0, 3);
  info.CodecName = FF.avcodec_get_name(stream->codecpar->codec_id);
  // The raw value is kept in stream time base units next to its microsecond form.
  info.StartTime = stream->start_time;
  info.StartTimeUs = ToMicroseconds(stream->start_time, stream->time_base);
  info.Duration = stream->duration;
  info.DurationUs = ToMicroseconds(stream->duration, stream->time_base);
  // Narrowed to int, like the container's bit rate.
  info.BitRate = static_cast<int>(stream->codecpar->bit_rate);
}

}  // namespace

// Example: 3723456789 µs is 3723 s, giving "01:02:03.456"; the milliseconds are truncated, not
// rounded.
std::string FormatDurationText(int64_t t) {
  const int64_t seconds = t / 1000000;
  return FormatText("%.2d:%.2d:%.2d.%.3d", static_cast<int>(seconds / 60 / 60),
                    static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                    static_cast<int>(t % 1000000 / 1000));
}

TAVProbe::TAVProbe() = default;

// Closes the file, which frees the context only when this probe opened it.
TAVProbe::~TAVProbe() {
  CloseFile();
}

void TAVProbe::CheckLibraries() {
  if (!AVCodecLoaded()) throw FFMpegException("LibAVCodec not loaded.");
  if (!AVFormatLoaded()) throw FFMpegException("LibAVFormat not loaded.");
  if (!AVUtilLoaded()) throw FFMpegException("LibAVUtil not loaded.");
  if (!SwScaleLoaded()) throw FFMpegException("LibSwScale not loaded.");
}

bool TAVProbe::OpenFile(const std::string& fileName, const std::string& formatName) {
  // Throws before any state changes; after that the previous file is dropped even if this open
  // fails.
  CheckLibraries();
  CloseFile();
  const AVInputFormat* format = nullptr;
  // An empty name leaves the format to the library's probing.
  if (!formatName.empty()) {
    format = FF.av_find_input_format(formatName.c_str());
    if (!format) {
      lastError_ = FormatText("Unknown input format: %s", formatName.c_str());
      return false;
    }
  }
  AVFormatContext* context = FF.avformat_alloc_context();
  if (!context) {
    lastError_ = FormatOpenError(fileName, AVERROR(ENOMEM));
    return false;
  }
  const int opened = OpenLocalInput(&context, fileName, format, nullptr);
  if (opened < 0) {
    lastError_ = FormatOpenError(fileName, opened);
    return false;  // the failed open freed the context
  }
  // Stored and marked owned before stream probing, so that the CloseFile on failure closes it.
  context_ = context;
  ownsContext_ = true;
  int found;
  {
    // Stream probing runs under the shared CodecLock so that it never overlaps other work guarded
    // by the same lock.
    std::lock_guard<std::mutex> lock(CodecLock());
    found = FF.avformat_find_stream_info(context_, nullptr);
  }
  if (found < 0) {
    lastError_ = FormatText("%s: could not find codec parameters", fileName.c_str());
    CloseFile();
    return false;
  }
  // Counts are taken only after probing succeeds; every failure path leaves them at -1.
  CountStreams();
  // Holds the name the caller asked for, which is empty when the format was probed.
  formatName_ = formatName;
  return true;
}

void TAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  // CloseFile must run first, because it closes a previously owned context; ownership is dropped
  // afterwards so this context is never closed here.
  ownsContext_ = false;
  context_ = context;
  CountStreams();
}

void TAVProbe::CloseFile() {
  formatName_.clear();
  singlePictureDecoded_ = false;
  // Both pictures belong to the file: a later file must never be described
  // by a picture of this one (a still picture or a file whose first decode
  // fails would otherwise take this file's size).
  if (picture_) picture_->SetSize(0, 0);
  if (lastPicture_) lastPicture_->SetSize(0, 0);
  if (conversion_) FF.sws_freeContext(conversion_);
  conversion_ = nullptr;
  if (quickConversion_) FF.sws_freeContext(quickConversion_);
  quickConversion_ = nullptr;
  ForgetRecent();
  decoder_.reset();
  decoderStream_ = -1;
  seekTargetUs_ = AV_NOPTS_VALUE;
  pendingKeyUs_ = AV_NOPTS_VALUE;
  shownFrameUs_ = AV_NOPTS_VALUE;
  forwardStep_ = false;
  resumeFloorUs_ = AV_NOPTS_VALUE;
  interrupted_ = false;
  keyFramesOnly_ = false;
  // avformat_close_input also sets context_ to null; the next line covers an attached context,
  // which is left open.
  if (context_ && ownsContext_) FF.avformat_close_input(&context_);
  context_ = nullptr;
  ownsContext_ = false;
  if (rgbBuffer_) FF.av_free(rgbBuffer_);
  rgbBuffer_ = nullptr;
  rgbBufferSize_ = 0;
  // With no context, this resets every counter and first index to -1.
  CountStreams();
}

void TAVProbe::CountStreams() {
  // -1 means no file is loaded; 0, set below, means a file with none of that kind.
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  if (!context_) return;
  streamCount_ = static_cast<int>(context_->nb_streams);
  programCount_ = static_cast<int>(context_->nb_programs);
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  for (int i = 0; i < streamCount_; ++i) {
    switch (context_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        // Post-increment: only the first stream of a kind sets its index. Example: audio, video,
        // video gives first video 1 and a video count of 2.
        if (videoStreamCount_++ == 0) firstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (audioStreamCount_++ == 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
        break;
      default:
        break;
    }
  }
}

void TAVProbe::GetFormatInfo(TFormatInfo& info) const {
  // Reset first, so an early return leaves every field at its default.
  info = TFormatInfo{};
  if (!context_) {
    EngineLog(1, "file not loaded.\n");
    return;
  }
  // The container's start time and duration are already in microseconds (AV_TIME_BASE).
  info.StartTime = context_->start_time;
  info.Duration = context_->duration;
  info.BitRate = static_cast<int>(context_->bit_rate);
  // Containers record their date as text now; a date that does not parse
  // leaves the timestamp unknown (0).
  info.Timestamp = 0;
  const std::string created = Tag(context_->metadata, "creation_time");
  int64_t createdUs = 0;
  // Parsed as a date (duration flag 0); the microseconds are cut to whole seconds.
  if (!created.empty() && FF.av_parse_time(&createdUs, created.c_str(), 0) >= 0)
    info.Timestamp = createdUs / 1000000;
  info.Title = Tag(context_->metadata, "title");
  info.Author = Tag(context_->metadata, "author");
  // Falls back on "artist" when there is no "author" tag.
  if (info.Author.empty()) info.Author = Tag(context_->metadata, "artist");
  info.Copyright = Tag(context_->metadata, "copyright");
  info.Comment = Tag(context_->metadata, "comment");
  info.Album = Tag(context_->metadata, "album");
  std::string year = Tag(context_->metadata, "date");
  if (year.empty()) year = Tag(context_->metadata, "year");
  // atoi reads only the leading digits, so a full date text yields its leading number; empty or
  // non-numeric text gives 0.
  info.Year = std::atoi(year.c_str());
  // A track tag such as "3/12" gives 3.
  info.Track = std::atoi(Tag(context_->metadata, "track").c_str());
  info.Genre = Tag(context_->metadata, "genre");
}

void TAVProbe::GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info) const {
  info = TAudioStreamInfo{};
  const AVStream* stream =
      CheckedStream(context_, streamIndex, firstAudioStream_, streamCount_, AVMEDIA_TYPE_AUDIO);
  if (!stream) return;
  FillCommonStreamInfo(stream, info);
  info.Channels = stream->codecpar->ch_layout.nb_channels;
  info.SampleRate = stream->codecpar->sample_rate;
  info.SampleFormat = stream->codecpar->format;
}

void TAVProbe::GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info) const {
  info = TVideoStreamInfo{};
  const AVStream* stream =
      CheckedStream(context_, streamIndex, firstVideoStream_, streamCount_, AVMEDIA_TYPE_VIDEO);
  if (!stream) return;
  const AVCodecParameters* parameters = stream->codecpar;
  FillCommonStreamInfo(stream, info);
  info.Height = parameters->height;
  info.Width = parameters->width;
  // The container's sample aspect comes first (the codec's may be missing
  // or stale); an unknown one (0/1) means square pixels.
  AVRational sampleAspect = stream->sample_aspect_ratio;
  if (sampleAspect.num <= 0 || sampleAspect.den <= 0) sampleAspect = parameters->sample_aspect_ratio;
  if (sampleAspect.num <= 0 || sampleAspect.den <= 0) sampleAspect = AVRational{1, 1};
  // Example: 720x576 with sample aspect 16/15 gives 768/576, about 1.333. A height of 0 gives -1.
  info.DisplayAspect = parameters->height > 0
                           ? static_cast<float>(av_q2d(sampleAspect) * parameters->width / parameters->height)
                           : -1.0f;
  info.Rotation = StreamRotation(stream);
  // Example: 1920x1080 at 1.778 turned by 90 degrees becomes 1080x1920 at 0.5625.
  if (info.Rotation == 90 || info.Rotation == 270) {
    std::swap(info.Width, info.Height);
    if (info.DisplayAspect > 0) info.DisplayAspect = 1.0f / info.DisplayAspect;
  }
  info.PixelFormat = parameters->format;
  // The stream's base frame rate, not its average rate.
  info.FrameRateNum = stream->r_frame_rate.num;
  info.FrameRateDen = stream->r_frame_rate.den;
}

std::string TAVProbe::GetFileName() const {
  if (!context_) {
    EngineLog(1, "file not loaded.\n");
    return "";
  }
  // The name is cut to 1024 characters.
  return context_->url ? std::string(context_->url).substr(0, 1024) : "";
}

std::string TAVProbe::GetFormatName() const {
  if (!context_) {
    EngineLog(1, "file not loaded.\n");
    return "";
  }
  return context_->iformat ? context_->iformat->name : "";
}

int64_t TAVProbe::GetFileSize() const {
  if (!context_) {
    EngineLog(1, "file not loaded.\n");
    return -1;
  }
  // Nonpositive when the I/O context cannot report a size. The size is then read from disk by
  // name, and if that fails too, this value is returned.
  const int64_t contextSize = context_->pb ? FF.avio_size(context_->pb) : 0;
  if (contextSize > 0) return contextSize;
  const int64_t diskSize = FileSizeByName(context_->url ? context_->url : "");
  return diskSize >= 0 ? diskSize : contextSize;
}

bool TAVProbe::IsAudioStream(int streamIndex) const {
  return IsStreamOfType(context_, streamIndex, streamCount_, AVMEDIA_TYPE_AUDIO);
}

bool TAVProbe::IsVideoStream(int streamIndex) const {
  return IsStreamOfType(context_, streamIndex, streamCount_, AVMEDIA_TYPE_VIDEO);
}

bool TAVProbe::IsImage2() const {
  // The format name is compared without regard to case.
  return context_ && context_->iformat && strcasecmp(context_->iformat->name, "image2") == 0;
}

std::string TAVProbe::StreamLine(int index) const {
  // No context check here: GetInfoText checks first, and the index must be below streamCount_.
  const AVStream* stream = context_->streams[index];
  std::string line = FormatText("Stream #%d", index);
  // Formats flagged AVFMT_SHOW_IDS also print the container's stream id in hex.
  if (context_->iformat && (context_->iformat->flags & AVFMT_SHOW_IDS))
    line += FormatText("[0x%x]", stream->id);
  const std::string language = TrimText(Tag(stream->metadata, "language"));
  if (!language.empty()) line += "(" + language + ")";
  // Reduced form, so 2/180000 prints as 1/90000; a zero divisor skips the time base.
  const int64_t divisor = FF.av_gcd(stream->time_base.num, stream->time_base.den);
  if (divisor > 0)
    line += FormatText(", %d/%d", static_cast<int>(stream->time_base.num / divisor),
                       static_cast<int>(stream->time_base.den / divisor));

  // The description the library gives for a decoder set up from the stream.
  char description[256] = {};
  // The description stays empty when the allocation or the parameter copy fails.
  if (AVCodecContext* codec = FF.avcodec_alloc_context3(nullptr)) {
    if (FF.avcodec_parameters_to_context(codec, stream->codecpar) >= 0)
      FF.avcodec_string(description, sizeof description, codec, 0);
    FF.avcodec_free_context(&codec);
  }
  line += ": ";
  line += description;

  if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    // The base rate is labelled "tb(r)" when known; otherwise the average rate is labelled
    // "tb(c)", or 0 when its denominator is zero.
    if (stream->r_frame_rate.num != 0 && stream->r_frame_rate.den != 0)
      line += FormatText(", %5.2f tb(r)", av_q2d(stream->r_frame_rate));
    else
      line += FormatText(", %5.2f tb(c)", stream->avg_frame_rate.den ? av_q2d(stream->avg_frame_rate) : 0.0);
    // The size above is the stored one; the pictures are shown turned.
    if (const int rotation = StreamRotation(stream))
      line += FormatText(", shown turned by %d degrees", rotation);
  }
  // The start time appears only when it is known.
  if (stream->start_time != AV_NOPTS_VALUE)
    line += ", StartTime: " + StartTimeText(ToMicroseconds(stream->start_time, stream->time_base));
  if (stream->duration == AV_NOPTS_VALUE)
    line += ", Duration: N/A";
  else
    line += ", Duration: " + FormatDurationText(ToMicroseconds(stream->duration, stream->time_base));
  return line;
}

std::string TAVProbe::GetInfoText() const {
  if (!context_) {
    EngineLog(1, "file not loaded.\n");
    return "";
  }
  std::vector<std::string> lines;
  const AVInputFormat* format = context_->iformat;
  lines.push_back(FormatText("File Name: %s", context_->url ? context_->url : ""));
  lines.push_back(FormatText("Format Name: %s", format ? format->name : ""));
  lines.push_back(FormatText("Format Long Name: %s", format && format->long_name ? format->long_name : ""));
  lines.push_back("File Size: " + FormatByteSize(GetFileSize()));

  TFormatInfo info;
  // The context is already checked above, so this call never logs.
  GetFormatInfo(info);
  if (info.StartTime != AV_NOPTS_VALUE) lines.push_back("StartTime: " + StartTimeText(info.StartTime));
  lines.push_back(info.Duration == AV_NOPTS_VALUE ? "Duration: N/A"
                                                  : "Duration: " + FormatDurationText(info.Duration));
  // Whole kilobits, truncated: 128999 bit/s prints as 128 Kbps.
  lines.push_back(info.BitRate < 1 ? "Bit Rate: N/A" : FormatText("Bit Rate: %d Kbps", info.BitRate / 1000));
  // 0 means the creation date was missing or did not parse.
  if (info.Timestamp > 0)
    lines.push_back("Time Stamp: " +
                    FormatDateTimeText("yyyy-mm-dd hh:nn:ss", UnixTimeToLocalDateTime(info.Timestamp)));
  // The pointers refer to info and are used only within this function.
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &info.Title},     {"Author", &info.Author}, {"Copyright", &info.Copyright},
      {"Comment", &info.Comment}, {"Album", &info.Album},   {"Genre", &info.Genre}};
  for (const auto& [caption, text] : texts)
    if (!text->empty()) lines.push_back(std::string(caption) + ": " + *text);
  if (info.Year > 0) lines.push_back(FormatText("Year: %d", info.Year));
  if (info.Track > 0) lines.push_back(FormatText("Track: #%d", info.Track));

  // Without programs, every stream is listed in index order. With programs, only the streams each
  // program lists appear: a stream in two programs is shown twice, and one in no program is not
  // shown.
  if (programCount_ == 0) {
    for (int i = 0; i < streamCount_; ++i) lines.push_back(StreamLine(i));
  } else {
    for (int p = 0; p < programCount_; ++p) {
      const AVProgram* program = context_->programs[p];
      lines.push_back(FormatText("Program %d %s@%s", program->id,
                                 Tag(program->metadata, "service_name").c_str(),
                                 Tag(program->metadata, "service_provider").c_str()));
      for (unsigned s = 0; s < program->nb_stream_indexes; ++s) {
        const int index = static_cast<int>(program->stream_index[s]);
        // Skips indexes beyond the counted streams.
        if (index < streamCount_) lines.push_back(StreamLine(index));
      }
    }
  }

  std::string text;
  // Each line, the last included, ends in CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
