// Transcode set-up: the run tables, the choice of a source for every output
// stream, the codec parameters for stream copy and for encoding, two-pass log
// files, codecs, metadata maps, headers and the stream mapping log.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EncoderRelease.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/OpenError.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/binding/ScalerGuard.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/VideoPipeline.h"

namespace {

// One frame of a video stream: the inverse of its frame rate, 0/1 when the
// rate is unknown.
AVRational FrameTimeBase(const AVStream* stream) {
  // Prefers the average frame rate and falls back to the real base rate; a rate of 30000/1001
  // gives 1001/30000. A zero or negative part in both rates gives 0/1, which the callers treat as
  // no frame duration.
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return AVRational{0, 1};
  return AVRational{rate.den, rate.num};
}

// Keys of the container tags a metadata map copies, with the older name the
// library may still use for the same tag.
struct TTagKey {
  const char* Key;
  const char* OtherKey;
};
// Each tag is looked up under Key first, and under OtherKey only when Key is absent. The value is
// always written back under Key, so an input holding only "author" gives the output an "artist"
// tag.
constexpr TTagKey kMappedTags[] = {{"title", nullptr},   {"artist", "author"}, {"copyright", nullptr},
                                   {"comment", nullptr}, {"album", nullptr},   {"date", "year"},
                                   {"track", nullptr},   {"genre", nullptr}};

}  // namespace

// Returns at once when no tables exist, so a second call does nothing. The order matters: the
// video pipeline goes first, then the input side with its filter graphs and decoders, then every
// output stream's files, buffers and converters, and last the tables themselves.
void TCustomFFmpeg::FreeRunTables() {
  if (!runTables_) return;
  TRunTables& tables = *runTables_;
  // Its threads work on the output streams: they end first.
  tables.VideoPipeline.reset();
  tables.InputFiles.clear();
  for (TInputStreamState& ist : tables.InputStreams) {
    ist.FilterGraph.reset();
    if (ist.Decoder) {
      // A decoder cannot outlive its table: one the run left open is closed
      // here, under the lock every codec open and close takes.
      std::lock_guard<std::mutex> guard(CodecLock());
      ist.Decoder.reset();
    }
  }
  tables.InputStreams.clear();
  for (TOutputStreamState& ost : tables.OutputStreams) {
    ost.PassLogFile.reset();
    ost.SampleFifo.reset();
    ost.Pictures.clear();
    ost.Scaler.reset();
    // The flag is cleared with the rest, so nothing downstream takes this stream for one that
    // still has a scaler or pictures.
    ost.VideoResample = false;
    ost.AudioResampler.reset();
    ost.SampleFormatConverter.reset();
  }
  tables.OutputStreams.clear();
  runTables_.reset();
}

// Works from outputRecords_ and not from the run tables, so it still finds the encoders after
// FreeRunTables. Each encoder is settled first, outside the lock, and then closed in a second pass
// under one lock. Clearing EncoderOpen makes a repeated call do nothing.
void TCustomFFmpeg::CloseOpenEncoders() {
  // A run that ended early left its encoders undrained; draining is no codec
  // open or close, so it runs before the lock.
  for (int k = 0; k < OutputFileCount; ++k)
    for (TOutputStreamRecord& record : outputRecords_[k].Streams)
      if (record.EncoderOpen) SettleEncoder(record.Encoder.get());
  std::lock_guard<std::mutex> guard(CodecLock());
  for (int k = 0; k < OutputFileCount; ++k) {
    for (TOutputStreamRecord& record : outputRecords_[k].Streams) {
      if (!record.EncoderOpen) continue;
      // stats_in holds the second-pass log buffer that OpenPassLog allocated with av_malloc;
      // av_freep frees it and nulls the field before the context closes.
      FF.av_freep(&record.Encoder->stats_in);
      FF.avcodec_close(record.Encoder.get());
      record.EncoderOpen = false;
    }
  }
}

// Closes only the decoders marked open. The contexts stay allocated until FreeRunTables releases
// them, and the cleared flag keeps OpenDecoders from listing them again.
void TCustomFFmpeg::CloseOpenDecoders() {
  if (!runTables_) return;
  std::lock_guard<std::mutex> guard(CodecLock());
  for (TInputStreamState& ist : runTables_->InputStreams) {
    if (!ist.DecoderOpen || !ist.Decoder) continue;
    FF.avcodec_close(ist.Decoder.get());
    ist.DecoderOpen = false;
  }
}

// The pointers belong to the output records and are valid only while those records and their
// contexts live.
std::vector<const AVCodecContext*> TCustomFFmpeg::OpenEncoders() const {
  std::vector<const AVCodecContext*> open;
  for (int k = 0; k < OutputFileCount; ++k)
    for (const TOutputStreamRecord& record : outputRecords_[k].Streams)
      if (record.EncoderOpen) open.push_back(record.Encoder.get());
  return open;
}

// Lists nothing when no run tables exist; the pointers are valid only until FreeRunTables.
std::vector<const AVCodecContext*> TCustomFFmpeg::OpenDecoders() const {
  std::vector<const AVCodecContext*> open;
  if (runTables_)
    for (const TInputStreamState& ist : runTables_->InputStreams)
      if (ist.DecoderOpen && ist.Decoder) open.push_back(ist.Decoder.get());
  return open;
}

// Scans every program of every input file whose id matches, in file order and then program order.
// It returns the global index (the file's FirstStream plus the stream's index in the file) of the
// first stream of the wanted type that no output has claimed yet, and -1 when there is none. For
// example, stream 2 of a file whose FirstStream is 3 gives 5.
int TCustomFFmpeg::FindProgramStream(const TRunTables& tables, AVMediaType type, int programId) {
  for (int i = 0; i < InputFileCount; ++i) {
    const AVFormatContext* input = InputFiles[i];
    for (unsigned p = 0; p < input->nb_programs; ++p) {
      const AVProgram* program = input->programs[p];
      if (program->id != programId) continue;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
        const unsigned streamIndex = program->stream_index[k];
        // Program entries pointing past the file's streams or past its table slots are skipped
        // instead of indexing out of range.
        if (streamIndex >= input->nb_streams ||
            static_cast<int>(streamIndex) >= tables.InputFiles[i].StreamCount)
          continue;
        const int candidate = tables.InputFiles[i].FirstStream + static_cast<int>(streamIndex);
        if (tables.InputStreams[candidate].Discard &&
            input->streams[streamIndex]->codecpar->codec_type == type)
          return candidate;
      }
    }
  }
  return -1;
}

// n counts output streams across all output files in order, so it indexes both StreamMaps and
// tables.OutputStreams. With two output files of 2 and 1 streams, n is 0 and 1 for file 0 and 2
// for file 1.
void TCustomFFmpeg::MapOutputStreams(TRunTables& tables) {
  int n = 0;
  for (int k = 0; k < OutputFileCount; ++k) {
    AVFormatContext* os = OutputFiles[k];
    TOutputFileRecord& record = outputRecords_[k];
    for (unsigned i = 0; i < os->nb_streams; ++i, ++n) {
      TOutputStreamState& ost = tables.OutputStreams[n];
      ost.FileIndex = k;
      ost.StreamIndex = static_cast<int>(i);
      ost.Stream = os->streams[i];
      // at() throws when the file's record has fewer stream records than the format context has
      // streams.
      ost.Record = &record.Streams.at(i);
      ost.Encoder = ost.Record->Encoder.get();
      const AVMediaType type = ost.Encoder->codec_type;

      int source = -1;
      if (StreamMapCount > 0) {
        // SetUpTranscode has already checked every map's file and stream indexes, so this sum
        // stays inside InputStreams.
        const TStreamMap& map = StreamMaps[n];
        source = tables.InputFiles[map.FileIndex].FirstStream + map.StreamIndex;
        if (tables.InputStreams[source].Stream->codecpar->codec_type != type) {
          // Dumping the output layout before throwing lets the log show which stream the bad
          // mapping targeted.
          FF.av_dump_format(os, k, os->url, 1);
          throw FFMpegException(FormatText("Codec type mismatch for mapping #%d.%d -> #%d.%d", map.FileIndex,
                                           map.StreamIndex, k, static_cast<int>(i)));
        }
      } else {
        if (ProgramId != 0) {
          source = FindProgramStream(tables, type, ProgramId);
        } else {
          // An attached picture (a cover) never feeds a video output of its own.
          auto candidate = [type](const TInputStreamState& ist) {
            return ist.Stream->codecpar->codec_type == type &&
                   !(ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
          };
          // The first pass takes the first unclaimed candidate in global order. Because the claim
          // is made further down, a second output of the same type receives the next stream of
          // that type.
          for (size_t j = 0; j < tables.InputStreams.size() && source < 0; ++j) {
            const TInputStreamState& ist = tables.InputStreams[j];
            if (ist.Discard && candidate(ist)) source = static_cast<int>(j);
          }
          // No stream left: the last one of the type feeds this output too.
          for (size_t last = tables.InputStreams.size(); source < 0 && last-- > 0;)
            if (candidate(tables.InputStreams[last])) source = static_cast<int>(last);
        }
        if (source < 0) {
          FF.av_dump_format(os, k, os->url, 1);
          throw FFMpegException(FormatText("Could not find input stream matching output stream #%d.%d", k,
                                           static_cast<int>(i)));
        }
      }
      ost.SourceIndex = source;
      // The claim also hides this stream from FindProgramStream and from the first pass for later
      // outputs.
      tables.InputStreams[source].Discard = false;
      if (StreamMapCount > 0) {
        const TStreamMap& map = StreamMaps[n];
        // With maps, the sync stream may belong to another input than the source; without maps
        // each output syncs to its own source.
        ost.SyncStream =
            &tables.InputStreams[tables.InputFiles[map.SyncFileIndex].FirstStream + map.SyncStreamIndex];
      } else {
        ost.SyncStream = &tables.InputStreams[source];
      }
    }
  }
}

// Throws for options that need decoded frames, copies the source's codec parameters into the
// output stream, and then picks the tag, time base, aspect ratio and rates. At the end it mirrors
// everything into the record's encoder context.
void TCustomFFmpeg::SetCopyParameters(TOutputStreamState& ost, TInputStreamState& ist, AVFormatContext* os) {
  const AVCodecParameters* in = ist.Stream->codecpar;
  AVCodecParameters* out = ost.Stream->codecpar;
  AVCodecContext* enc = ost.Encoder;
  switch (in->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // Any volume other than 256 needs decoded samples, so it cannot go with stream copy.
      if (AudioVolume != 256)
        throw FFMpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (CustomHookHandler)
        throw FFMpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (UsingVHook)
        throw FFMpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      {
        // Copied pictures stay as stored: the turn that shows them upright
        // goes with them (the containers that can carry it write it).
        size_t size = 0;
        // The matrix is copied byte for byte. When no output side data can be allocated, the copy
        // is left out without an error.
        const uint8_t* matrix = FF.av_stream_get_side_data(ist.Stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (matrix && size > 0)
          if (uint8_t* copy = FF.av_stream_new_side_data(ost.Stream, AV_PKT_DATA_DISPLAYMATRIX, size))
            std::memcpy(copy, matrix, size);
        // Only the MP4 family of containers writes the turn down.
        static const char* const kCarriers[] = {"mov", "mp4", "3gp", "3g2", "ipod", "psp", "ismv", "f4v"};
        const int rotation = StreamRotation(ist.Stream);
        // With no output format the name is empty. An empty name matches no carrier, so any
        // nonzero rotation then logs the warning.
        const char* muxer = os->oformat ? os->oformat->name : "";
        if (rotation != 0 &&
            std::none_of(std::begin(kCarriers), std::end(kCarriers),
                         [muxer](const char* name) { return std::strcmp(name, muxer) == 0; }))
          Log(1,
              "Output stream #%d.%d: the copied pictures are stored turned by %d degrees, which %s files "
              "cannot record: players show them on their side. Convert the video to turn them upright.",
              ost.FileIndex, ost.StreamIndex, rotation, muxer);
      }
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw FFMpegException("invalid codec_type of output stream");
  }

  // Both values are read before the parameter copy below, and before the mirroring into the
  // encoder context overwrites the context's tag.
  const unsigned chosenTag = enc->codec_tag;
  const AVRational streamAspect = ost.Stream->sample_aspect_ratio;
  if (FF.avcodec_parameters_copy(out, in) < 0) throw FFMpegException("av_mallocz fail");
  // The source's tag is kept where the output container knows it for this
  // codec, or has no tag of its own for the codec; otherwise the muxer
  // chooses (a tag of another codec would make the header fail).
  unsigned tag = chosenTag;
  // A tag of 0 means none was chosen for this output. The source's tag is kept when the container
  // has no tag table, when its table maps that tag back to the same codec, or when it has no tag
  // for the codec at all. Otherwise the output keeps 0.
  if (tag == 0) {
    const AVCodecTag* const* table = os->oformat->codec_tag;
    if (!table || FF.av_codec_get_id(table, in->codec_tag) == in->codec_id ||
        FF.av_codec_get_tag(table, in->codec_id) == 0)
      tag = in->codec_tag;
  }
  out->codec_tag = tag;

  // The stream's time base is kept unless it is finer than 1/1000 and the decoder-side one is
  // coarser. A 1/90000 stream with 25 fps video becomes 1/25, and with 44100 Hz audio it becomes
  // 1/44100. A 1/1000 stream is kept. Subtitles keep theirs because 0/1 is never larger.
  AVRational timeBase = ist.Stream->time_base;
  AVRational decoderTimeBase{0, 1};
  if (in->codec_type == AVMEDIA_TYPE_VIDEO) decoderTimeBase = ist.CodecTimeBase;
  if (in->codec_type == AVMEDIA_TYPE_AUDIO && in->sample_rate > 0)
    decoderTimeBase = AVRational{1, in->sample_rate};
  if (RationalToReal(decoderTimeBase) > RationalToReal(timeBase) && RationalToReal(timeBase) < 1.0 / 1000)
    timeBase = decoderTimeBase;

  if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
    // MP3 loses a block_align of exactly 1, and AC-3 loses any block_align; every other codec
    // keeps the copied value.
    if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) || out->codec_id == AV_CODEC_ID_AC3)
      out->block_align = 0;
  }
  // An aspect ratio already set on the output stream wins over the copied one; a zero numerator
  // means none was set.
  if (in->codec_type == AVMEDIA_TYPE_VIDEO && streamAspect.num != 0) out->sample_aspect_ratio = streamAspect;

  // The record's context mirrors the parameters, so that every reader of
  // the output stream sees one description.
  FF.avcodec_parameters_to_context(enc, out);
  // The stream and the context get the same time base, so packet times need no conversion between
  // them.
  enc->time_base = timeBase;
  ost.Stream->time_base = timeBase;
  if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
    ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
  }
}

// Allocates the per-stream buffers and converters for encoding, then marks both ends as needing
// their codecs. SetUpTranscode opens those codecs later, and only for streams that went through
// here.
void TCustomFFmpeg::SetEncodeParameters(TOutputStreamState& ost, TInputStreamState& ist) {
  AVCodecContext* enc = ost.Encoder;
  const AVCodecParameters* dec = ist.Stream->codecpar;
  switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      // The encoder's own channel layout comes first, then AudioChannels. The FIFO is given at
      // least one channel, with room for 1024 samples to start.
      const int channels = enc->ch_layout.nb_channels > 0 ? enc->ch_layout.nb_channels : AudioChannels;
      ost.SampleFifo.reset(FF.av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, std::max(channels, 1), 1024));
      if (!ost.SampleFifo) throw FFMpegException("av_fifo_init fail");
      ost.SampleFormatPair = -6;
      // Resampling is on when the rates differ (48000 in and 44100 out, for example) or when
      // AudioSyncMethod is above 1.
      ost.AudioResample = enc->sample_rate != dec->sample_rate || AudioSyncMethod > 1;
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      // A stream whose pictures were never seen (a file cut short or damaged
      // before its first picture) has no size or pixel format: nothing can
      // be scaled or encoded from it.
      const AVPixFmtDescriptor* sourceDesc =
          dec->format >= 0 ? FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(dec->format)) : nullptr;
      // dec->format is negative when no pixel format is known; then there is no descriptor and the
      // stream is refused.
      if (!UsablePictureSize(dec->width, dec->height) || !sourceDesc)
        throw FFMpegException(
            FormatText("Input stream #%d.%d has no usable picture size or pixel format "
                       "(%dx%d, %s): the file may be damaged or cut short",
                       ist.FileIndex, ist.StreamIndex, dec->width, dec->height,
                       sourceDesc ? sourceDesc->name : "unknown"));
      if (!UsablePictureSize(enc->width, enc->height) || enc->pix_fmt == AV_PIX_FMT_NONE)
        throw FFMpegException(
            FormatText("Output stream #%d.%d has no usable picture size or pixel format (%dx%d)",
                       ost.FileIndex, ost.StreamIndex, enc->width, enc->height));
      PreparePictureCorrection(ost, ist);
      // The decoded pictures as the outputs get them: upright.
      const bool sideways = ist.Rotation == 90 || ist.Rotation == 270;
      const int decodedWidth = sideways ? dec->height : dec->width;
      const int decodedHeight = sideways ? dec->width : dec->height;
      const int decodedFormat = ist.ToneMap ? AV_PIX_FMT_YUV420P : dec->format;
      ost.VideoCrop = CropTop + CropBottom + CropLeft + CropRight != 0;
      ost.VideoPad = PadTop + PadBottom + PadLeft + PadRight != 0;
      // The expected size is the decoded size minus the crop plus the padding. For 1080x1920 with
      // 20 cropped on the left and right and no padding, that is 1040x1920. An encoder of exactly
      // that size and the decoded format needs no resampling.
      ost.VideoResample = enc->width != decodedWidth - CropLeft - CropRight + PadLeft + PadRight ||
                          enc->height != decodedHeight - CropTop - CropBottom + PadTop + PadBottom ||
                          enc->pix_fmt != decodedFormat;
      // Only the top and left amounts are stored on the stream; the bottom and right ones enter
      // only through the sizes worked out here.
      if (ost.VideoCrop) {
        ost.CropTop = CropTop;
        ost.CropLeft = CropLeft;
      }
      // Clears the list first, so the stream holds at most one picture of the encoder's size and
      // format. When padding and resampling are both on, only the resampling branch allocates. The
      // failure text passed in becomes the exception message.
      auto allocatePicture = [&](const char* failure) {
        ost.Pictures.clear();
        FramePtr picture(FF.av_frame_alloc());
        if (picture) {
          picture->format = enc->pix_fmt;
          picture->width = enc->width;
          picture->height = enc->height;
        }
        if (!picture || enc->pix_fmt == AV_PIX_FMT_NONE || FF.av_frame_get_buffer(picture.get(), 0) < 0)
          throw FFMpegException(failure);
        ost.Pictures.push_back(std::move(picture));
      };
      if (ost.VideoPad) {
        ost.PadTop = PadTop;
        ost.PadBottom = PadBottom;
        ost.PadLeft = PadLeft;
        ost.PadRight = PadRight;
        if (!ost.VideoResample) allocatePicture("avpicture_alloc fail");
      }
      if (ost.VideoResample) {
        allocatePicture("Cannot allocate temp picture, check pix fmt");
        // An sws_flags value found in ScalerOptions replaces SwsFlags itself, so it also holds for
        // the streams set up after this one.
        int64_t flags = SwsFlags;
        if (ScalerOptions && FF.av_opt_get_int(ScalerOptions, "sws_flags", 0, &flags) >= 0)
          SwsFlags = static_cast<int>(flags);
        // The scaler maps the cropped decoded area onto the encoder's area inside the padding. A
        // 1280x720 encoder with 40 of padding at the top and at the bottom scales to 1280x640.
        const int fromWidth = decodedWidth - CropLeft - CropRight,
                  fromHeight = decodedHeight - CropTop - CropBottom;
        const int toWidth = enc->width - PadLeft - PadRight, toHeight = enc->height - PadTop - PadBottom;
        if (CanScale(fromWidth, fromHeight, decodedFormat, toWidth, toHeight, enc->pix_fmt))
          ost.Scaler.reset(FF.sws_getContext(fromWidth, fromHeight, static_cast<AVPixelFormat>(decodedFormat),
                                             toWidth, toHeight, enc->pix_fmt, SwsFlags, nullptr, nullptr,
                                             nullptr));
        // A filter graph hands out pictures of the encoder's size and format
        // itself, also formats the scaler cannot make (a GIF's palette).
        if (!ost.Scaler && !UseFilters) throw FFMpegException("Cannot get resampling context");
        // Filters get the full decoded height; the scaler path gets the height after the crop.
        ost.ResampleHeight = UseFilters ? decodedHeight : decodedHeight - CropTop - CropBottom;
      }
      // Cleared so that an error message reports only what this filter build recorded.
      LastError.clear();
      if (UseFilters && BuildVideoFilterGraph(ist, ost) < 0)
        throw FFMpegException(LastError.empty() ? std::string("Error opening filters!")
                                                : "Error opening filters: " + LastError);
      if (!VideoOverlays.empty()) BuildOverlayGraph(ost);
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw FFMpegException("invalid codec_type of output stream");
  }
  // Stream copy never sets these flags, so copied streams get no pass log, encoder or decoder from
  // SetUpTranscode.
  ost.EncodingNeeded = true;
  ist.DecodingNeeded = true;
}

// Does nothing unless the encoder runs a first or second pass. The name is the prefix (ffmpeg2pass
// when none is set), a dash, the index and ".log", so an empty prefix and index 2 give
// ffmpeg2pass-2.log. When both pass flags are set, the first-pass branch is taken.
void TCustomFFmpeg::OpenPassLog(TOutputStreamState& ost, int index) {
  AVCodecContext* enc = ost.Encoder;
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
  std::string name = (PassLogFilePrefix.empty() ? std::string("ffmpeg2pass") : PassLogFilePrefix) + "-" +
                     std::to_string(index) + ".log";
  // The name is cut to 1023 characters.
  if (name.size() > 1023) name.resize(1023);
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    // Pass one only opens the file for writing; the handle lives on the stream until FreeRunTables
    // resets it.
    ost.PassLogFile.reset(fopen(name.c_str(), "w"));
    if (!ost.PassLogFile) throw FFMpegException("creat file fail: " + name);
    return;
  }
  FILE* file = fopen(name.c_str(), "r");
  if (!file) throw FFMpegException("creat open fail: " + name);
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  // One extra byte leaves room for the terminator. A negative ftell result leaves the buffer null,
  // and that is reported as an allocation failure.
  char* buffer = size >= 0 ? static_cast<char*>(FF.av_malloc(static_cast<size_t>(size) + 1)) : nullptr;
  if (!buffer) {
    fclose(file);
    throw FFMpegException("Could not allocate log buffer");
  }
  const size_t read = fread(buffer, 1, static_cast<size_t>(size), file);
  fclose(file);
  // The terminator goes after the bytes actually read, which may be fewer than the size reported.
  buffer[read] = 0;
  // Any earlier buffer is freed before the new one takes its place; CloseOpenEncoders frees the
  // last one.
  FF.av_freep(&enc->stats_in);
  enc->stats_in = buffer;
}

// Returns at once for a decoder that is already open. That matters because OpenEncoder opens
// subtitle decoders before the general decoder loop reaches them.
void TCustomFFmpeg::OpenDecoder(TInputStreamState& ist) {
  if (ist.DecoderOpen) return;
  const AVCodecParameters* parameters = ist.Stream->codecpar;
  const AVCodec* codec = FF.avcodec_find_decoder(parameters->codec_id);
  if (!codec)
    throw FFMpegException(FormatText("Unsupported codec (id=%d) for input stream #%d.%d",
                                     static_cast<int>(parameters->codec_id), ist.FileIndex, ist.StreamIndex));
  ist.Decoder.reset(FF.avcodec_alloc_context3(codec));
  AVCodecContext* dec = ist.Decoder.get();
  if (!dec || FF.avcodec_parameters_to_context(dec, parameters) < 0) throw FFMpegException("av_mallocz fail");
  dec->pkt_timebase = ist.Stream->time_base;
  dec->framerate = ist.Stream->avg_frame_rate;
  const int typeMask = dec->codec_type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                       : dec->codec_type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                               : AV_OPT_FLAG_SUBTITLE_PARAM;
  // Options are indexed by media type, so a type outside the table, such as the unknown type -1,
  // gets no options.
  if (dec->codec_type >= 0 && dec->codec_type < MediaTypeCount)
    SetContextOptions(dec, CodecOptions[dec->codec_type], typeMask | AV_OPT_FLAG_DECODING_PARAM);
  // Audio units take the time of the packet they were decoded from: an
  // audio decoder with frame threads (FLAC, TTA, WavPack) would hand them
  // out packets late, each at a later packet's time.
  dec->thread_count = dec->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : ThreadCount;

  AVDictionary* options = nullptr;
  AddDecoderLimits(&options);
  int opened;
  {
    // The lock covers only the open call. The option dictionary is freed after the call, along
    // with any entries the codec did not take.
    std::lock_guard<std::mutex> guard(CodecLock());
    opened = FF.avcodec_open2(dec, codec, &options);
  }
  FF.av_dict_free(&options);
  if (opened < 0)
    throw FFMpegException(
        FormatText("Error while opening codec for input stream #%d.%d", ist.FileIndex, ist.StreamIndex));
  // The flag is set only after a successful open. A failed open leaves the context allocated but
  // not flagged, so CloseOpenDecoders skips it and FreeRunTables releases it.
  ist.DecoderOpen = true;
  ist.Frame.reset(FF.av_frame_alloc());
  if (!ist.Frame) throw FFMpegException("av_mallocz fail");
  // The decoder's frame rate, set from avg_frame_rate above and possibly changed by the open,
  // replaces the frame time base computed at setup. Without a usable rate, that earlier value
  // stays.
  if (dec->codec_type == AVMEDIA_TYPE_VIDEO && dec->framerate.num > 0 && dec->framerate.den > 0)
    ist.CodecTimeBase = AVRational{dec->framerate.den, dec->framerate.num};
}

void TCustomFFmpeg::OpenEncoder(TOutputStreamState& ost, TRunTables& tables) {
  AVCodecContext* enc = ost.Encoder;
  // A codec chosen on the record wins over a lookup by codec id.
  const AVCodec* codec = ost.Record->Codec ? ost.Record->Codec : FF.avcodec_find_encoder(enc->codec_id);
  if (!codec)
    throw FFMpegException(
        FormatText("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.StreamIndex));
  TInputStreamState& ist = tables.InputStreams[ost.SourceIndex];
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    // Text subtitle encoders start from the style header the decoder makes.
    OpenDecoder(ist);
    const AVCodecContext* dec = ist.Decoder.get();
    if (dec->subtitle_header && dec->subtitle_header_size > 0 && !enc->subtitle_header) {
      // The one extra zeroed byte keeps the copied header NUL-terminated. A header the encoder
      // already has is left alone.
      enc->subtitle_header = static_cast<uint8_t*>(FF.av_mallocz(dec->subtitle_header_size + 1));
      if (!enc->subtitle_header) throw FFMpegException("av_mallocz fail");
      std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
      enc->subtitle_header_size = dec->subtitle_header_size;
    }
    // Without a usable time base, subtitles use 1/AV_TIME_BASE, the library's microsecond unit.
    if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = AVRational{1, AV_TIME_BASE};
    const AVCodecParameters* in = ist.Stream->codecpar;
    // The input's size is taken only when both sides are zero.
    if (enc->width == 0 && enc->height == 0) {
      enc->width = in->width;
      enc->height = in->height;
    }
  }

  AVDictionary* options = nullptr;
  // The open works on a copy, so the record's options survive to later runs unchanged.
  FF.av_dict_copy(&options, ost.Record->EncoderOptions.get(), 0);
  int opened;
  {
    std::lock_guard<std::mutex> guard(CodecLock());
    opened = FF.avcodec_open2(enc, codec, &options);
    // The open flag is set under the same lock as the open, so it never disagrees with the
    // context's state.
    if (opened >= 0) ost.Record->EncoderOpen = true;
  }
  FF.av_dict_free(&options);
  if (opened < 0)
    throw FFMpegException(
        FormatText("Error while opening codec for output stream #%d.%d - maybe incorrect "
                   "parameters such as bit_rate, rate, width or height",
                   ost.FileIndex, ost.StreamIndex));
  // HeaderBytes adds up the extradata size of each encoder opened.
  HeaderBytes += enc->extradata_size;
  // After the open, the encoder's final settings, extradata included, replace the stream
  // parameters written before the open, so the header describes what the encoder will produce.
  if (FF.avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
    throw FFMpegException("av_mallocz fail");
  ost.Stream->time_base = enc->time_base;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) ost.Stream->avg_frame_rate = enc->framerate;
  ost.Packet.reset(FF.av_packet_alloc());
  if (!ost.Packet) throw FFMpegException("av_mallocz fail");
}

// Rebuilds the stream's filter chain from scratch. Each filter's input parameters are the previous
// filter's output, starting from the stream's parameters, and each filter gets its own packet. The
// last filter's output then becomes the stream's parameters.
void TCustomFFmpeg::CreateBitstreamFilters(TOutputStreamState& ost) {
  TOutputStreamRecord& record = *ost.Record;
  record.BitstreamContexts.clear();
  ost.FilterPackets.clear();
  const AVCodecParameters* parameters = ost.Stream->codecpar;
  for (const TBitstreamFilterSpec& filterSpec : record.BitstreamFilters) {
    AVBSFContext* raw = nullptr;
    int result = FF.av_bsf_alloc(filterSpec.Filter, &raw);
    // Wrapping the raw context at once frees it when a later step throws.
    BsfContextPtr filter(raw);
    if (result >= 0) result = FF.avcodec_parameters_copy(filter->par_in, parameters);
    if (result >= 0) {
      filter->time_base_in = ost.Stream->time_base;
      result = FF.av_bsf_init(filter.get());
    }
    if (result < 0) {
      const std::string text = FormatText("%s failed for stream %d, codec %s", filterSpec.Filter->name,
                                          ost.StreamIndex, record.Codec ? record.Codec->name : "copy");
      throw FFMpegException(FormatOpenError(text, result));
    }
    parameters = filter->par_out;
    record.BitstreamContexts.push_back(std::move(filter));
    ost.FilterPackets.emplace_back(FF.av_packet_alloc());
    if (!ost.FilterPackets.back()) throw FFMpegException("av_mallocz fail");
  }
  // A filter may change what the muxer must know (extradata above all).
  if (!record.BitstreamContexts.empty() && FF.avcodec_parameters_copy(ost.Stream->codecpar, parameters) < 0)
    throw FFMpegException("av_mallocz fail");
}

// Runs in a fixed order: input tables, output mapping, codec parameters and pass logs, format dump
// and mapping log, encoders, subtitles, decoders, loudness, metadata maps, bitstream filters,
// headers and SDP, and last the start time.
void TCustomFFmpeg::SetUpTranscode(TRunTables& tables) {
  // Input files and streams.
  int inputStreamCount = 0;
  // Each file's FirstStream is the sum of the stream counts before it, so files of 2 and 3 streams
  // start at 0 and 2, with 5 slots in all.
  for (int i = 0; i < InputFileCount; ++i) {
    TInputFileState file;
    file.FirstStream = inputStreamCount;
    file.StreamCount = static_cast<int>(InputFiles[i]->nb_streams);
    inputStreamCount += file.StreamCount;
    tables.InputFiles.push_back(file);
  }
  tables.InputStreams.resize(inputStreamCount);
  for (int k = 0, n = 0; k < InputFileCount; ++k) {
    for (int j = 0; j < tables.InputFiles[k].StreamCount; ++j, ++n) {
      TInputStreamState& ist = tables.InputStreams[n];
      ist.FileIndex = k;
      ist.StreamIndex = j;
      ist.Stream = InputFiles[k]->streams[j];
      // Every input stream starts unclaimed; MapOutputStreams clears the flag on each one that
      // feeds an output.
      ist.Discard = true;
      if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        ist.CodecTimeBase = FrameTimeBase(ist.Stream);
      if (InputRateEmu[k]) {
        ist.RateEmu = true;
        // Rate emulation is chosen per file, and its clock starts here for every stream of that
        // file.
        ist.RateStart = FF.av_gettime_relative();
        ist.RateFrames = 0;
      }
    }
  }

  // Output streams and their sources.
  int outputStreamCount = 0;
  for (int k = 0; k < OutputFileCount; ++k) {
    if (OutputFiles[k]->nb_streams == 0) throw FFMpegException("Output file does not contain any stream");
    outputStreamCount += static_cast<int>(OutputFiles[k]->nb_streams);
  }
  // Maps are all or nothing: with any maps, there must be one per output stream, in output order.
  if (StreamMapCount > 0 && StreamMapCount != outputStreamCount)
    throw FFMpegException("Number of stream maps must match number of output streams");
  // Both the source and the sync stream of each map are checked here, so MapOutputStreams can
  // index without checks.
  for (int i = 0; i < StreamMapCount; ++i) {
    const TStreamMap& map = StreamMaps[i];
    if (map.FileIndex < 0 || map.FileIndex >= InputFileCount || map.StreamIndex < 0 ||
        map.StreamIndex >= tables.InputFiles[map.FileIndex].StreamCount)
      throw FFMpegException(FormatText("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
    if (map.SyncFileIndex < 0 || map.SyncFileIndex >= InputFileCount || map.SyncStreamIndex < 0 ||
        map.SyncStreamIndex >= tables.InputFiles[map.SyncFileIndex].StreamCount)
      throw FFMpegException(
          FormatText("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
  }
  tables.OutputStreams.resize(outputStreamCount);
  MapOutputStreams(tables);

  // Codec parameters.
  for (int n = 0; n < outputStreamCount; ++n) {
    TOutputStreamState& ost = tables.OutputStreams[n];
    TInputStreamState& ist = tables.InputStreams[ost.SourceIndex];
    AVFormatContext* os = OutputFiles[ost.FileIndex];
    // A language already on the output is kept. A copied one is cut to its first three characters,
    // so "english" becomes "eng".
    if (!FF.av_dict_get(ost.Stream->metadata, "language", nullptr, 0)) {
      if (const AVDictionaryEntry* language = FF.av_dict_get(ist.Stream->metadata, "language", nullptr, 0))
        FF.av_dict_set(&ost.Stream->metadata, "language", std::string(language->value).substr(0, 3).c_str(),
                       0);
    }
    ost.Stream->disposition = ist.Stream->disposition;

    if (ost.Record->StreamCopy)
      SetCopyParameters(ost, ist, os);
    else
      SetEncodeParameters(ost, ist);
    // The pass log is numbered by the global output stream index, so each stream of a two-pass run
    // gets its own file.
    if (ost.EncodingNeeded) OpenPassLog(ost, n);
  }

  // What the outputs will hold, as the muxers see it before the codecs open.
  for (TOutputStreamState& ost : tables.OutputStreams)
    if (ost.EncodingNeeded) FF.avcodec_parameters_from_context(ost.Stream->codecpar, ost.Encoder);
  for (int k = 0; k < OutputFileCount; ++k) FF.av_dump_format(OutputFiles[k], k, OutputFiles[k]->url, 1);

  // The mapping is logged only with a log handler and Verbose of 0 or more.
  if (Verbose >= 0 && LogHandler) {
    Log(1, "Stream mapping:");
    for (const TOutputStreamState& ost : tables.OutputStreams) {
      const TInputStreamState& source = tables.InputStreams[ost.SourceIndex];
      Log(1, "  Stream #%d.%d -> #%d.%d", source.FileIndex, source.StreamIndex, ost.FileIndex,
          ost.StreamIndex);
      if (ost.SyncStream != &source)
        Log(1, " [sync #%d.%d]", ost.SyncStream->FileIndex, ost.SyncStream->StreamIndex);
    }
  }

  // Encoders open before decoders so that a subtitle encoder can open its source decoder early.
  // The decoder loop then skips any decoder already open.
  for (TOutputStreamState& ost : tables.OutputStreams)
    if (ost.EncodingNeeded) OpenEncoder(ost, tables);
  PrepareBurntSubtitles(tables);
  for (TInputStreamState& ist : tables.InputStreams)
    if (ist.DecodingNeeded) OpenDecoder(ist);
  SetUpLoudness(tables);
  for (TInputStreamState& ist : tables.InputStreams) {
    // Every input stream restarts its timestamps, whether or not it is decoded.
    ist.Pts = 0;
    ist.NextPts = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }

  for (int i = 0; i < MetaDataMapCount; ++i) {
    const TMetaDataMap& map = MetaDataMaps[i];
    // The output index is checked before the input index; either failure throws before any tag of
    // this map is copied.
    if (map.OutFileIndex < 0 || map.OutFileIndex >= OutputFileCount)
      throw FFMpegException(FormatText("Invalid output file index %d map_meta_data(%d,%d)", map.OutFileIndex,
                                       map.OutFileIndex, map.InFileIndex));
    if (map.InFileIndex < 0 || map.InFileIndex >= InputFileCount)
      throw FFMpegException(FormatText("Invalid input file index %d map_meta_data(%d,%d)", map.InFileIndex,
                                       map.OutFileIndex, map.InFileIndex));
    const AVDictionary* from = InputFiles[map.InFileIndex]->metadata;
    AVDictionary** to = &OutputFiles[map.OutFileIndex]->metadata;
    for (const TTagKey& tag : kMappedTags) {
      const AVDictionaryEntry* entry = FF.av_dict_get(from, tag.Key, nullptr, 0);
      if (!entry && tag.OtherKey) entry = FF.av_dict_get(from, tag.OtherKey, nullptr, 0);
      // Setting with flags 0 replaces a value the output already holds under that key.
      if (entry) FF.av_dict_set(to, tag.Key, entry->value, 0);
    }
  }

  // Filters are built after the encoders open, so they start from the final extradata, and before
  // the headers, which must include the filters' changes.
  for (TOutputStreamState& ost : tables.OutputStreams) CreateBitstreamFilters(ost);

  bool wantSdp = true;
  for (int k = 0; k < OutputFileCount; ++k) {
    AVFormatContext* os = OutputFiles[k];
    AVDictionary* options = nullptr;
    // Each header is written from a copy of the record's muxer options, which stay intact for
    // later runs.
    FF.av_dict_copy(&options, outputRecords_[k].MuxerOptions.get(), 0);
    const int written = FF.avformat_write_header(os, &options);
    FF.av_dict_free(&options);
    if (written < 0)
      throw FFMpegException(
          FormatText("Could not write header for output file #%d (incorrect codec parameters ?)", k));
    // wantSdp stays true only when every output file uses the rtp muxer.
    if (std::strcmp(os->oformat->name, "rtp") != 0) wantSdp = false;
  }
  if (wantSdp && LogHandler) {
    // The text is trimmed of surrounding spaces, tabs and line ends; a text made only of those
    // logs as empty.
    char sdp[2048] = {0};
    FF.av_sdp_create(OutputFiles.Pointers(), OutputFileCount, sdp, sizeof(sdp));
    std::string text = sdp;
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    Log(1, "SDP: %s", text.c_str());
  }

  // The clock starts only after every header is written, so set-up time is not counted.
  TimerStart = FF.av_gettime_relative();
}
