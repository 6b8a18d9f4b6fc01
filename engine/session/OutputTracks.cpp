// An output that keeps chosen streams of the source (several audio and
// subtitle tracks, an attached picture), and the source's tags and chapters.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/session/Chapters.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// Tracks are searched in list order, so the first of a kind is the earliest listed.
const TOutputTrack* FirstOfKind(const std::vector<TOutputTrack>& tracks, TOutputTrack::TKind kind) {
  for (const TOutputTrack& track : tracks)
    if (track.Kind == kind) return &track;
  return nullptr;
}

// Any type other than video or audio, data and attachments included, counts as subtitle.
TOutputTrack::TKind KindOfStream(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return TOutputTrack::tkVideo;
    case AVMEDIA_TYPE_AUDIO:
      return TOutputTrack::tkAudio;
    default:
      return TOutputTrack::tkSubtitle;
  }
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Tags that describe how the source was written rather than what it holds:
// the muxer writes its own, and a stale duration or statistic would lie.
bool IsTechnicalTag(const char* key) {
  // Case is ignored: "BPS-eng" and "DURATION-eng" are skipped through the prefixes, "Title" is
  // kept.
  std::string lower = key;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kSkipped[] = {"encoder",  "major_brand",    "minor_version", "compatible_brands",
                                         "duration", "handler_name",   "vendor_id",     "creation_time",
                                         "bps",      "encoder_options"};
  for (const char* skipped : kSkipped)
    if (lower == skipped) return true;
  return StartsWith(lower, "_statistics") || StartsWith(lower, "number_of_") || StartsWith(lower, "bps-") ||
         StartsWith(lower, "duration-");
}

void CopyTags(const AVDictionary* from, AVDictionary** to) {
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; AV_DICT_DONT_OVERWRITE leaves
  // values already set on the output, such as those from the options.
  while ((entry = FF.av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)))
    if (!IsTechnicalTag(entry->key)) FF.av_dict_set(to, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
}

}  // namespace

void TCustomFFmpeg::PrepareOutputTracks(const std::vector<TOutputTrack>& tracks) {
  if (tracks.empty()) return;
  if (InputFileCount == 0) throw FFMpegException("Tracks need an input file");
  // Tracks always come from the first input; every source index is checked against its streams
  // before anything changes.
  const AVFormatContext* input = InputFiles[0];
  for (const TOutputTrack& track : tracks)
    if (track.SourceStream < 0 || track.SourceStream >= static_cast<int>(input->nb_streams))
      throw FFMpegException(FormatText("Could not find input stream #0.%d", track.SourceStream));

  struct TKindSwitch {
    TOutputTrack::TKind Kind;
    char CodecKind;
    int& Disable;
  };
  const TKindSwitch kinds[] = {{TOutputTrack::tkVideo, 'v', VideoDisable},
                               {TOutputTrack::tkAudio, 'a', AudioDisable},
                               {TOutputTrack::tkSubtitle, 's', SubtitleDisable}};
  // For each kind the options' own codec ("copy" when stream copy is on) is saved in trackCodecs_
  // before a track can replace it; a kind with no track is disabled, and the first track of a kind
  // that names a codec sets that kind's codec. A picture track is none of these kinds, so it does
  // not keep video from being disabled.
  for (const TKindSwitch& kind : kinds) {
    const std::string& name = kind.CodecKind == 'v'   ? VideoCodecName
                              : kind.CodecKind == 'a' ? AudioCodecName
                                                      : SubtitleCodecName;
    const int copy = kind.CodecKind == 'v'   ? VideoStreamCopy
                     : kind.CodecKind == 'a' ? AudioStreamCopy
                                             : SubtitleStreamCopy;
    trackCodecs_[kind.Kind] = copy ? "copy" : name;
    const TOutputTrack* first = FirstOfKind(tracks, kind.Kind);
    if (!first) {
      kind.Disable = 1;
    } else if (!first->Codec.empty()) {
      ApplyCodecName(kind.CodecKind, first->Codec);
    }
  }
}

void TCustomFFmpeg::AddOutputTracks(const std::vector<TOutputTrack>& tracks) {
  if (tracks.empty()) return;
  AVFormatContext* output = LastOutput();
  TOutputFileRecord& record = RecordOf(output);
  // When an earlier output already has streams and no map was given, tracks are refused.
  for (int k = 0; k + 1 < OutputFileCount; ++k)
    if (OutputFiles[k]->nb_streams > 0 && StreamMapCount == 0)
      throw FFMpegException("Tracks can be chosen for the first output only");

  // The streams the output was opened with take the first track of their
  // kind; further tracks that name no codec take the one the options chose.
  std::vector<bool> used(tracks.size(), false);
  std::vector<int> sources;
  const std::string* codecOfKind = trackCodecs_;
  // Each stream the output was opened with claims the first unused track of its kind; one with
  // none throws. For tracks [audio 1, subtitle 3, audio 2] and an output opened with one audio
  // stream, audio 1 is claimed and the other two are added below, giving sources 1, 3, 2.
  for (unsigned i = 0; i < output->nb_streams; ++i) {
    const TOutputStreamRecord& stream = record.Streams.at(i);
    const TOutputTrack::TKind kind = KindOfStream(stream.Encoder->codec_type);
    size_t t = 0;
    while (t < tracks.size() && (used[t] || tracks[t].Kind != kind)) ++t;
    if (t == tracks.size())
      throw FFMpegException(FormatText("Output stream #%d.%d has no source track", OutputFileCount - 1, i));
    used[t] = true;
    sources.push_back(tracks[t].SourceStream);
  }

  for (size_t t = 0; t < tracks.size(); ++t) {
    if (used[t]) continue;
    const TOutputTrack& track = tracks[t];
    switch (track.Kind) {
      case TOutputTrack::tkAudio:
        // A track without a codec takes the one the options chose, saved by PrepareOutputTracks.
        ApplyCodecName('a', track.Codec.empty() ? codecOfKind[track.Kind] : track.Codec);
        NewAudioStream(output);
        break;
      case TOutputTrack::tkSubtitle:
        ApplyCodecName('s', track.Codec.empty() ? codecOfKind[track.Kind] : track.Codec);
        NewSubtitleStream(output);
        break;
      case TOutputTrack::tkPicture:
        // An attached picture is copied: stream copy is switched on for video before the stream is
        // made.
        VideoStreamCopy = 1;
        NewVideoStream(output);
        break;
      case TOutputTrack::tkVideo:
        ApplyCodecName('v', track.Codec.empty() ? codecOfKind[track.Kind] : track.Codec);
        NewVideoStream(output);
        break;
    }
    sources.push_back(track.SourceStream);
  }

  // One map per output stream, in stream order, so each map lines up with its stream.
  for (const int source : sources) ParseOption("map", FormatText("0:%d", source));
}

void TCustomFFmpeg::CarrySourceTags(int64_t startTimeUs) {
  if (InputFileCount == 0) return;
  const AVFormatContext* input = InputFiles[0];
  AVFormatContext* output = LastOutput();

  CopyTags(input->metadata, &output->metadata);
  // CopyTags skips creation_time, so it is copied on its own; a value already set from
  // RecTimestamp stays.
  if (const AVDictionaryEntry* created = FF.av_dict_get(input->metadata, "creation_time", nullptr, 0))
    FF.av_dict_set(&output->metadata, "creation_time", created->value, AV_DICT_DONT_OVERWRITE);

  // Stream tags go with the maps: the output's n-th stream of all outputs
  // takes the n-th map.
  int firstMap = 0;
  // Maps count across all outputs: when earlier outputs hold 2 streams, this output's stream 0
  // takes map 2.
  for (int k = 0; k + 1 < OutputFileCount; ++k) firstMap += static_cast<int>(OutputFiles[k]->nb_streams);
  for (unsigned i = 0; i < output->nb_streams; ++i) {
    const int n = firstMap + static_cast<int>(i);
    // Streams past the last map get no tags.
    if (n >= StreamMapCount) break;
    const TStreamMap& map = StreamMaps[n];
    // A map naming a missing input or stream is skipped.
    if (map.FileIndex < 0 || map.FileIndex >= InputFileCount || map.StreamIndex < 0 ||
        map.StreamIndex >= static_cast<int>(InputFiles[map.FileIndex]->nb_streams))
      continue;
    CopyTags(InputFiles[map.FileIndex]->streams[map.StreamIndex]->metadata, &output->streams[i]->metadata);
  }

  // Chapters on the output's clock: the input's start and the trim start
  // taken off, cut to the recording time; those wholly outside go.
  if (input->nb_chapters == 0 || output->nb_chapters > 0) return;
  const int64_t inputStart = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
  // Both parts are microseconds; the shift is rescaled to each chapter's own time base.
  const int64_t offset = inputStart + startTimeUs;
  const int64_t length = RecordingTime;
  for (unsigned c = 0; c < input->nb_chapters; ++c) {
    const AVChapter* from = input->chapters[c];
    const AVRational base = from->time_base;
    if (base.num <= 0 || base.den <= 0 || from->end < from->start) continue;
    // Example with base 1/1000, input start 0, a trim start of 30 s and a recording time of 10 s:
    // a chapter 20000..50000 becomes -10000..20000, then 0..10000.
    const int64_t shift = FF.av_rescale_q(offset, AVRational{1, AV_TIME_BASE}, base);
    int64_t start = from->start - shift;
    int64_t end = from->end - shift;
    // A RecordingTime of INT64_MAX means no limit and is not rescaled.
    const int64_t limit =
        length == INT64_MAX ? INT64_MAX : FF.av_rescale_q(length, AVRational{1, AV_TIME_BASE}, base);
    // A chapter ending at or before the new zero, or starting at or after the limit, is dropped.
    if (end <= 0 || start >= limit) continue;
    start = std::max<int64_t>(start, 0);
    end = std::min(end, limit);
    // Ids follow the order of appending: 0, 1, 2 and so on.
    AppendChapter(output, static_cast<int64_t>(output->nb_chapters), *from, start, end);
  }
}

void AppendChapter(AVFormatContext* output, int64_t id, const AVChapter& from, int64_t start, int64_t end) {
  // The chapter is allocated before the array grows and freed if growing fails, so a failure
  // leaves the output's chapter count as it was.
  auto* chapter = static_cast<AVChapter*>(FF.av_mallocz(sizeof(AVChapter)));
  if (!chapter) throw FFMpegException("av_mallocz fail");
  void* grown = FF.av_realloc(output->chapters, (output->nb_chapters + 1) * sizeof(AVChapter*));
  if (!grown) {
    FF.av_free(chapter);
    throw FFMpegException("av_mallocz fail");
  }
  output->chapters = static_cast<AVChapter**>(grown);
  chapter->id = id;
  chapter->time_base = from.time_base;
  chapter->start = start;
  chapter->end = end;
  FF.av_dict_copy(&chapter->metadata, from.metadata, 0);
  // The count rises only once the chapter is stored.
  output->chapters[output->nb_chapters++] = chapter;
}
