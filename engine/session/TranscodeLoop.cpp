// The transcode's main loop: choice of the next input, reading, timestamp
// correction, decoding, stream copy, the end-of-stream flush and the way of
// every output packet through the bitstream filters into the muxer.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EncoderRelease.h"
#include "engine/binding/EngineLog.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/OpenError.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/VideoPipeline.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// Nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double value) {
  return static_cast<int64_t>(std::nearbyint(value));
}

uint64_t ReadLittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The clock of an output stream in seconds: encoded video counts its frames
// in the encoder's time base; every other stream, copied video included, is
// as far as the packets handed to the muxer reach.
double OutputClock(const TOutputStreamState& ost) {
  if (ost.EncodingNeeded && ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO)
    return static_cast<double>(ost.SyncPosition) * RationalToReal(ost.Encoder->time_base);
  if (ost.MuxTimestamp == AV_NOPTS_VALUE) return 0.0;
  return static_cast<double>(ost.MuxTimestamp) * RationalToReal(ost.Stream->time_base);
}

// How long a file says it is: its duration, or longer where a header
// counts more pictures than the data holds (a cut AVI keeps the count of
// its header while its duration is measured from what is left).
double StatedSeconds(const AVFormatContext* input) {
  double stated = input->duration > 0 ? static_cast<double>(input->duration) / 1000000.0 : 0.0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    const AVRational rate = stream->avg_frame_rate;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream->nb_frames > 0 && rate.num > 0 &&
        rate.den > 0)
      stated = std::max(stated, static_cast<double>(stream->nb_frames) * rate.den / rate.num);
  }
  return stated;
}

}  // namespace

double TCustomFFmpeg::SyncInputSeconds(const TOutputStreamState& ost) const {
  return static_cast<double>(ost.SyncStream->Pts - StartTime) / 1000000.0;
}

void TCustomFFmpeg::RunTranscode() {
  CompletedNormally = false;
  VideoBytes = AudioBytes = HeaderBytes = 0;
  DupFrames = DropFrames = 0;
  HookFrameCount = 0;
  HookAction = haContinue;
  HookRangeIndex = 0;
  CodecTimeNs = 0;
  VideoEndedAtUs = -1;
  StageTimes = TStageTimes{};
  FreeRunTables();
  runTables_ = std::make_unique<TRunTables>();
  // The tables go on every way out, a failure included.
  struct TReleaseTables {
    TCustomFFmpeg* Session;
    ~TReleaseTables() { Session->FreeRunTables(); }
  } releaseTables{this};
  TRunTables& tables = *runTables_;
  tables.ReadPacket.reset(FF.av_packet_alloc());
  tables.CopyPacket.reset(FF.av_packet_alloc());
  if (!tables.ReadPacket || !tables.CopyPacket) throw FFMpegException("av_mallocz fail");

  IncompleteSource.clear();
  SetUpTranscode(tables);
  tables.StageClock.Start(MeasureCodecTime ? &StageTimes : nullptr);
  StartVideoPipeline(tables);
  const bool limitReached = RunMainLoop(tables);
  DeliverHeldPackets(tables);

  for (size_t i = 0; i < tables.InputStreams.size(); ++i) {
    TInputStreamState& ist = tables.InputStreams[i];
    if (ist.DecodingNeeded) ProcessInputPacket(ist, static_cast<int>(i), nullptr);
  }
  // Every picture handed to the pipeline is in the file before its end.
  if (tables.VideoPipeline) tables.VideoPipeline->Finish();
  if (!StopRequested && InputStartGiven && VideoBytes == 0 && AudioBytes == 0)
    throw FFMpegException("Nothing was converted: the input holds no data after its start time");
  tables.StageClock.Switch(rsOther);
  // A file whose end (an index, a header rewritten with the sizes) could
  // not be written, or that could not be closed, is not playable: the job
  // fails rather than reporting it finished.
  for (int k = 0; k < OutputFileCount; ++k) {
    const int written = FF.av_write_trailer(OutputFiles[k]);
    AVIOContext* io = OutputFiles[k]->pb;
    const int ioError = io ? io->error : 0;
    if (written < 0 || ioError < 0)
      throw FFMpegException(FormatText("Could not write the end of output file #%d (%s): %s", k,
                                       outputRecords_[k].FileName.c_str(),
                                       ErrorCodeText(written < 0 ? written : ioError).c_str()));
  }
  ReportProgress(true);
  FinishOutputFiles();
  if (!StopRequested) NoteIncompleteSources(tables, limitReached);

  for (TOutputStreamState& ost : tables.OutputStreams) {
    if (!ost.EncodingNeeded) continue;
    FF.av_freep(&ost.Encoder->stats_in);
    SettleEncoder(ost.Encoder);
    std::lock_guard<std::mutex> guard(CodecLock());
    FF.avcodec_close(ost.Encoder);
    ost.Record->EncoderOpen = false;
  }
  for (TInputStreamState& ist : tables.InputStreams) {
    if (!ist.DecodingNeeded || !ist.Decoder) continue;
    std::lock_guard<std::mutex> guard(CodecLock());
    FF.avcodec_close(ist.Decoder.get());
    ist.DecoderOpen = false;
  }
  CompletedNormally = !StopRequested;
}

void TCustomFFmpeg::FinishOutputFiles() {
  for (int k = 0; k < OutputFileCount; ++k) {
    AVFormatContext* os = OutputFiles[k];
    TOutputFileRecord& record = outputRecords_[k];
    if (os->pb && !(os->oformat->flags & AVFMT_NOFILE)) {
      const int closed = FF.avio_closep(&os->pb);
      if (closed < 0)
        throw FFMpegException(FormatText("Could not close output file #%d (%s): %s", k,
                                         record.FileName.c_str(), ErrorCodeText(closed).c_str()));
    }
    if (!record.WrittenName.empty() && record.WrittenName != record.FileName &&
        std::rename(record.WrittenName.c_str(), record.FileName.c_str()) != 0)
      throw FFMpegException(FormatText("Could not rename '%s' to '%s': %s", record.WrittenName.c_str(),
                                       record.FileName.c_str(), std::strerror(errno)));
    record.Complete = true;
  }
}

void TCustomFFmpeg::NoteIncompleteSources(const TRunTables& tables, bool limitReached) {
  std::string note;
  for (int k = 0; k < InputFileCount; ++k) {
    const TInputFileState& file = tables.InputFiles[k];
    const AVFormatContext* input = InputFiles[k];
    const double reached = file.ReachedUs < 0 ? 0.0 : static_cast<double>(file.ReachedUs) / 1000000.0;
    std::string reason;
    if (file.ReadError < 0) {
      reason = FormatText("reading stopped at %0.2f s: %s", reached, ErrorCodeText(file.ReadError).c_str());
    } else if (!limitReached && StatedSeconds(input) > 0) {
      // Stated durations are estimates in some containers: only a clear
      // shortfall counts.
      const double stated = StatedSeconds(input);
      if (reached < stated - std::max(1.0, stated * 0.05))
        reason = FormatText("its data ends at %0.2f s of %0.2f s", reached, stated);
    }
    if (file.DecodeErrors > 0) {
      if (!reason.empty()) reason += "; ";
      reason += FormatText("%d damaged packet%s", file.DecodeErrors, file.DecodeErrors == 1 ? "" : "s");
    }
    if (reason.empty()) continue;
    if (!note.empty()) note += "; ";
    note += FormatText("Input #%d is incomplete: ", k) + reason;
  }
  IncompleteSource = note;
  if (!note.empty()) Log(0, "%s", note.c_str());
}

bool TCustomFFmpeg::RunMainLoop(TRunTables& tables) {
  int64_t lastReport = TimerStart;
  bool limitReached = false;
  AVPacket* packet = tables.ReadPacket.get();
  while (!StopRequested) {
    // The converter's pause holds the job here; a stop opens the gate.
    if (PauseGate) PauseGate();
    if (StopRequested) break;

    // The input whose output streams are furthest behind.
    double iptsMin = 1e100, optsMin = 1e100;
    int fileIndex = -1;
    bool allEnded = true;
    for (const TOutputStreamState& ost : tables.OutputStreams) {
      // A video that ended before the run (VideoRecordingTime) neither
      // holds the others back nor keeps the run going.
      if (ost.VideoEnded) continue;
      allEnded = false;
      const TInputStreamState& ist = tables.InputStreams[ost.SourceIndex];
      const double opts = OutputClock(ost);
      const double ipts = static_cast<double>(ist.Pts);
      if (!tables.InputFiles[ist.FileIndex].EofReached) {
        if (ipts < iptsMin) {
          iptsMin = ipts;
          if (InputSync) fileIndex = ist.FileIndex;
        }
        if (opts < optsMin) {
          optsMin = opts;
          if (!InputSync) fileIndex = ist.FileIndex;
        }
      }
      const int type = ost.Encoder->codec_type;
      if (type >= 0 && type < static_cast<int>(MaxFrames.size()) && ost.FrameNumber >= MaxFrames[type]) {
        fileIndex = -1;
        limitReached = true;
        break;
      }
    }
    if (allEnded && !tables.OutputStreams.empty()) return true;
    if (fileIndex < 0) break;
    if (optsMin >= static_cast<double>(RecordingTime) / 1000000.0) return true;
    if (LimitFileSize != 0 && OutputFiles[0]->pb &&
        FF.avio_seek(OutputFiles[0]->pb, 0, SEEK_CUR) > LimitFileSize)
      return true;

    TInputFileState& file = tables.InputFiles[fileIndex];
    AVFormatContext* input = InputFiles[fileIndex];
    if (const int read = FF.av_read_frame(input, packet); read < 0) {
      file.EofReached = true;
      if (read != AVERROR_EOF) file.ReadError = read;
      if (Shortest) return true;
      continue;
    }
    if (packet->stream_index >= 0 && packet->stream_index < static_cast<int>(input->nb_streams)) {
      // The reach of the raw packets, before any offset or correction.
      const AVStream* stream = input->streams[packet->stream_index];
      const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (at != AV_NOPTS_VALUE) {
        const int64_t start = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
        const int64_t end =
            FF.av_rescale_q(at + std::max<int64_t>(packet->duration, 0), stream->time_base, kMicroseconds) -
            start;
        file.ReachedUs = std::max(file.ReachedUs, end);
      }
    }
    if (DoPktDump && packet->stream_index < file.StreamCount)
      FF.av_pkt_dump_log2(nullptr, LibraryLogLevel(2), packet, DoHexDump,
                          InputFiles[fileIndex]->streams[packet->stream_index]);

    if (packet->stream_index < file.StreamCount &&
        !tables.InputStreams[file.FirstStream + packet->stream_index].Discard &&
        !SourceOfEndedVideo(tables, file.FirstStream + packet->stream_index)) {
      const int istIndex = file.FirstStream + packet->stream_index;
      TInputStreamState& ist = tables.InputStreams[istIndex];
      const AVRational timeBase = ist.Stream->time_base;
      if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += FF.av_rescale_q(InputTsOffsets[fileIndex], kMicroseconds, timeBase);
      if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += FF.av_rescale_q(InputTsOffsets[fileIndex], kMicroseconds, timeBase);
      const double scale =
          packet->stream_index < MaxStreams ? InputTsScales[fileIndex][packet->stream_index] : 0.0;
      if (scale != 0.0) {
        if (packet->pts != AV_NOPTS_VALUE)
          packet->pts = RoundHalfEven(static_cast<double>(packet->pts) * scale);
        if (packet->dts != AV_NOPTS_VALUE)
          packet->dts = RoundHalfEven(static_cast<double>(packet->dts) * scale);
      }

      DeliverPacket(tables, ist, istIndex, packet);
    }
    FF.av_packet_unref(packet);
    if (tables.VideoPipeline) tables.VideoPipeline->WriteReady();

    const int64_t now = FF.av_gettime_relative();
    if (now - lastReport > ProgressIntervalUs) {
      lastReport = now;
      ReportProgress(false);
    }
  }
  return limitReached;
}

bool TCustomFFmpeg::SourceOfEndedVideo(const TRunTables& tables, int istIndex) const {
  if (VideoRecordingTime == INT64_MAX) return false;
  bool ended = false;
  for (const TOutputStreamState& ost : tables.OutputStreams) {
    if (ost.SourceIndex != istIndex) continue;
    if (!ost.VideoEnded) return false;
    ended = true;
  }
  return ended;
}

namespace {

// The time of a packet in its stream's time base: its dts, else its pts.
int64_t PacketTime(const AVPacket* packet) {
  return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
}

// A time moved by shift ticks; no time where a damaged value would leave
// the 64-bit range.
int64_t Shifted(int64_t time, int64_t shift) {
  int64_t moved = AV_NOPTS_VALUE;
  if (time == AV_NOPTS_VALUE || __builtin_add_overflow(time, shift, &moved)) return AV_NOPTS_VALUE;
  return moved;
}

// Moves a packet's times by shift ticks of its stream.
void ShiftPacket(AVPacket* packet, int64_t shift) {
  packet->dts = Shifted(packet->dts, shift);
  packet->pts = Shifted(packet->pts, shift);
}

// One frame of a stream in its time base, from its frame rate when that is
// plausible; at least one tick.
int64_t OneFrame(const AVStream* stream, const AVPacket* packet) {
  if (packet->duration > 0) return packet->duration;
  for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
    if (rate.num <= 0 || rate.den <= 0) continue;
    const double fps = static_cast<double>(rate.num) / rate.den;
    if (fps < 1.0 || fps > 1000.0) continue;
    return std::max<int64_t>(1, FF.av_rescale_q(1, AVRational{rate.den, rate.num}, stream->time_base));
  }
  return 1;
}

}  // namespace

void TCustomFFmpeg::DeliverPacket(TRunTables& tables, TInputStreamState& ist, int istIndex,
                                  AVPacket* packet) {
  if (ist.StartShift != 0) ShiftPacket(packet, ist.StartShift);
  const int type = ist.Stream->codecpar->codec_type;
  if (ist.FirstChecked || CopyTs || DtsDeltaThreshold <= 0 ||
      (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)) {
    CorrectAndProcess(tables, ist, istIndex, packet);
    return;
  }
  if (!ist.HeldFirst) {
    ist.HeldFirst.reset(FF.av_packet_alloc());
    if (!ist.HeldFirst || FF.av_packet_ref(ist.HeldFirst.get(), packet) < 0)
      throw FFMpegException("av_mallocz fail");
    return;
  }
  // The second packet: a first time further from it than a discontinuity
  // (days away, from one damaged timestamp) is that first packet's fault,
  // not a jump of the whole file: the first packet goes one frame before
  // the second. A real gap between them changes nothing, since the first
  // picture fills it either way.
  ist.FirstChecked = true;
  PacketPtr held = std::move(ist.HeldFirst);
  const int64_t heldTime = PacketTime(held.get());
  const int64_t time = PacketTime(packet);
  if (heldTime != AV_NOPTS_VALUE && time != AV_NOPTS_VALUE) {
    // In floating point: damaged times may lie anywhere in the 64-bit range.
    const double gap =
        (static_cast<double>(time) - static_cast<double>(heldTime)) * RationalToReal(ist.Stream->time_base);
    if (std::fabs(gap) > static_cast<double>(DtsDeltaThreshold)) {
      const int64_t at = Shifted(time, -OneFrame(ist.Stream, held.get()));
      // The presentation keeps its distance from the decoding time when that
      // is sound.
      int64_t reorder = 0;
      if (held->pts != AV_NOPTS_VALUE && held->dts != AV_NOPTS_VALUE &&
          (__builtin_sub_overflow(held->pts, held->dts, &reorder) || reorder < 0 ||
           reorder > FF.av_rescale_q(1000000, kMicroseconds, ist.Stream->time_base)))
        reorder = 0;
      if (held->dts != AV_NOPTS_VALUE) held->dts = at;
      if (held->pts != AV_NOPTS_VALUE) held->pts = Shifted(at, reorder);
      if (Verbose >= 0)
        Log(1, "The first timestamp of stream #%d.%d lies %0.3f s from the next: treated as a discontinuity",
            ist.FileIndex, ist.StreamIndex, -gap);
    }
  }
  if (MoveLateStart(ist, held.get())) ShiftPacket(packet, ist.StartShift);
  CorrectAndProcess(tables, ist, istIndex, held.get());
  held.reset();
  CorrectAndProcess(tables, ist, istIndex, packet);
}

bool TCustomFFmpeg::MoveLateStart(TInputStreamState& ist, AVPacket* first) {
  // The file's time line starts at 0 here (its offset took its start off).
  // A stream that begins further after that than a discontinuity, with every
  // packet of its own days away (a damaged header or muxer), would make the
  // other streams' outputs wait for it, filled with copies or silence: it
  // starts with the file instead.
  const int64_t time = PacketTime(first);
  if (time == AV_NOPTS_VALUE) return false;
  const double late = static_cast<double>(time) * RationalToReal(ist.Stream->time_base);
  if (late <= static_cast<double>(DtsDeltaThreshold)) return false;
  ist.StartShift = -time;
  ShiftPacket(first, ist.StartShift);
  if (Verbose >= 0)
    Log(1, "Stream #%d.%d starts %0.3f s after the file: treated as a discontinuity", ist.FileIndex,
        ist.StreamIndex, late);
  return true;
}

void TCustomFFmpeg::DeliverHeldPackets(TRunTables& tables) {
  for (size_t i = 0; i < tables.InputStreams.size() && !StopRequested; ++i) {
    TInputStreamState& ist = tables.InputStreams[i];
    if (!ist.HeldFirst) continue;
    PacketPtr held = std::move(ist.HeldFirst);
    ist.FirstChecked = true;
    MoveLateStart(ist, held.get());
    CorrectAndProcess(tables, ist, static_cast<int>(i), held.get());
  }
  for (TInputStreamState& ist : tables.InputStreams) ist.HeldFirst.reset();
}

void TCustomFFmpeg::CorrectAndProcess(TRunTables& tables, TInputStreamState& ist, int istIndex,
                                      AVPacket* packet) {
  const int fileIndex = ist.FileIndex;
  const AVRational timeBase = ist.Stream->time_base;
  // A jump of the timestamps (forward beyond the threshold, or back
  // behind the stream's clock) is absorbed into the file's offset.
  if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE) {
    const int64_t packetDts = FF.av_rescale_q(packet->dts, timeBase, kMicroseconds);
    const int64_t delta = packetDts - ist.NextPts;
    if ((std::fabs(static_cast<double>(delta)) > static_cast<double>(DtsDeltaThreshold) * 1000000.0 ||
         packetDts + 1 < ist.Pts) &&
        !CopyTs) {
      InputTsOffsets[fileIndex] -= delta;
      if (Verbose > 2)
        Log(1, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, InputTsOffsets[fileIndex]);
      const int64_t shift = FF.av_rescale_q(delta, kMicroseconds, timeBase);
      packet->dts -= shift;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    }
  }

  if (ProcessInputPacket(ist, istIndex, packet) < 0) {
    const std::string message =
        FormatText("Error while decoding stream #%d.%d", ist.FileIndex, ist.StreamIndex);
    ++tables.InputFiles[fileIndex].DecodeErrors;
    if (ExitOnError) throw FFMpegException(message);
    if (Verbose >= 0) Log(1, "%s", message.c_str());
  }
}

void TCustomFFmpeg::ThrottleToNativeRate(TInputStreamState& ist) {
  if (!ist.RateEmu) return;
  // Reading waits until the wall clock reaches the stream time of the unit.
  if (ist.RatePtsStart == AV_NOPTS_VALUE) ist.RatePtsStart = ist.Pts;
  const int64_t target = ist.Pts - ist.RatePtsStart;
  const int64_t elapsed = FF.av_gettime_relative() - ist.RateStart;
  if (target - elapsed > 50000 && !StopRequested)
    std::this_thread::sleep_for(std::chrono::milliseconds((target - elapsed) / 1000));
  ++ist.RateFrames;
}

int TCustomFFmpeg::ProcessInputPacket(TInputStreamState& ist, int istIndex, const AVPacket* packet) {
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = FF.av_rescale_q(packet->dts, ist.Stream->time_base, kMicroseconds);

  TRunTables& tables = *runTables_;
  // Copied output streams take the packet once, whatever the decoder makes
  // of it.
  auto copyPacket = [&] {
    if (!packet || (StartTime != 0 && ist.Pts < StartTime)) return;
    for (TOutputStreamState& ost : tables.OutputStreams)
      if (ost.SourceIndex == istIndex && !ost.EncodingNeeded)
        CopyPacket(OutputFiles[ost.FileIndex], ost, ist, packet);
  };

  if (!ist.DecodingNeeded) {
    if (!packet) return 0;
    ist.Pts = ist.NextPts;
    const AVCodecParameters* parameters = ist.Stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0)
      ist.NextPts += 1000000LL * parameters->frame_size / parameters->sample_rate;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && ist.CodecTimeBase.num != 0)
      ist.NextPts += 1000000LL * ist.CodecTimeBase.num / ist.CodecTimeBase.den;
    ThrottleToNativeRate(ist);
    copyPacket();
    return 0;
  }

  AVCodecContext* dec = ist.Decoder.get();
  copyPacket();
  if (dec->codec_type == AVMEDIA_TYPE_AUDIO || dec->codec_type == AVMEDIA_TYPE_VIDEO)
    return DecodeAudioVideo(ist, istIndex, packet);
  if (dec->codec_type != AVMEDIA_TYPE_SUBTITLE) return -1;
  if (!packet) {
    // Subtitle decoders hold nothing back; an encoder may still hold a
    // packet for its time.
    for (TOutputStreamState& ost : tables.OutputStreams)
      if (ost.SourceIndex == istIndex && ost.EncodingNeeded) FlushEncoder(OutputFiles[ost.FileIndex], ost);
    return 0;
  }
  AVSubtitle subtitle{};
  int gotSubtitle = 0;
  if (FF.avcodec_decode_subtitle2(dec, &subtitle, &gotSubtitle, const_cast<AVPacket*>(packet)) < 0) return -1;
  if (!gotSubtitle) return 0;
  ist.Pts = ist.NextPts;
  if (istIndex == tables.Burnt.InputStream) {
    // Pages before the trim's start may still be up at its start.
    try {
      QueuePage(subtitle, dec, ist.Pts);
    } catch (...) {
      FF.avsubtitle_free(&subtitle);
      throw;
    }
    FF.avsubtitle_free(&subtitle);
    return 0;
  }
  if (StartTime == 0 || ist.Pts >= StartTime) {
    try {
      for (TOutputStreamState& ost : tables.OutputStreams)
        if (ost.SourceIndex == istIndex && ost.EncodingNeeded)
          OutputSubtitle(OutputFiles[ost.FileIndex], ost, ist, &subtitle, packet->pts);
    } catch (...) {
      FF.avsubtitle_free(&subtitle);
      throw;
    }
  }
  FF.avsubtitle_free(&subtitle);
  return 0;
}

int TCustomFFmpeg::DecodeAudioVideo(TInputStreamState& ist, int istIndex, const AVPacket* packet) {
  AVCodecContext* dec = ist.Decoder.get();
  AVFrame* frame = ist.Frame.get();
  int framesOfPacket = 0;
  // Every frame the decoder has ready goes to the outputs; false when the
  // decoder reported an error.
  auto receiveFrames = [&] {
    for (;;) {
      int received;
      {
        TStageScope stage(runTables_->StageClock, rsDecode);
        TCodecTimer timer(MeasureCodecTime, CodecTimeNs);
        received = FF.avcodec_receive_frame(dec, frame);
      }
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return false;
      ++framesOfPacket;
      HandleDecodedFrame(ist, istIndex, frame, packet != nullptr, framesOfPacket);
      FF.av_frame_unref(frame);
    }
  };

  auto send = [&] {
    TStageScope stage(runTables_->StageClock, rsDecode);
    TCodecTimer timer(MeasureCodecTime, CodecTimeNs);
    return FF.avcodec_send_packet(dec, packet);
  };
  int sent = send();
  if (sent == AVERROR(EAGAIN)) {
    if (!receiveFrames()) return -1;
    sent = send();
  }
  if (sent < 0 && sent != AVERROR_EOF) {
    receiveFrames();
    return -1;
  }
  if (!receiveFrames()) return -1;

  if (!packet) {
    // Pictures the deinterlacer and the filter graph still hold.
    if (dec->codec_type == AVMEDIA_TYPE_VIDEO) OutputDecodedPicture(ist, istIndex, nullptr);
    for (TOutputStreamState& ost : runTables_->OutputStreams)
      if (ost.SourceIndex == istIndex && ost.EncodingNeeded) FlushEncoder(OutputFiles[ost.FileIndex], ost);
  }
  return 0;
}

void TCustomFFmpeg::HandleDecodedFrame(TInputStreamState& ist, int istIndex, AVFrame* frame, bool fromPacket,
                                       int framesOfPacket) {
  AVCodecContext* dec = ist.Decoder.get();
  TRunTables& tables = *runTables_;
  ist.Pts = ist.NextPts;
  int unitSize = 0;
  if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
    // Video decoders hand out pictures late by design (reordering, frame
    // threads); an audio decoder giving two frames means two in the packet.
    if (fromPacket && framesOfPacket > 1 && Verbose > 0)
      Log(0, "Multiple frames in a packet from stream %d", ist.StreamIndex);
    TStageScope stage(tables.StageClock, rsAudio);
    unitSize = ConvertToS16(ist, frame);
    if (unitSize <= 0) return;
    ist.NextPts += 500000LL * unitSize / (static_cast<int64_t>(ist.UnitRate) * ist.UnitChannels);
    if (AudioVolume != 256) {
      auto* samples = reinterpret_cast<int16_t*>(DecodedAudioBuffer.data());
      for (int i = 0; i < unitSize / 2; ++i) {
        int value = (samples[i] * AudioVolume + 128) >> 8;
        samples[i] = static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
      }
    }
  } else {
    // The picture's own time: decoders with frame threads hand pictures out
    // several packets late, so the packet clock would run ahead of them.
    const int64_t best = frame->best_effort_timestamp;
    if (best != AV_NOPTS_VALUE) {
      const int64_t pictureTime = FF.av_rescale_q(best, ist.Stream->time_base, kMicroseconds);
      const int64_t expected = ist.NextPts;
      ist.Pts = pictureTime + ist.PictureTimeShift;
      const int64_t jump = ist.Pts - expected;
      if (ist.PictureSeen && expected != AV_NOPTS_VALUE && DtsDeltaThreshold > 0 && !CopyTs &&
          std::fabs(static_cast<double>(jump)) > static_cast<double>(DtsDeltaThreshold) * 1000000.0) {
        // Duplicating (or dropping) pictures over the jump would write what
        // the source never held.
        ist.PictureTimeShift = expected - pictureTime;
        ist.Pts = expected;
        if (Verbose >= 0)
          Log(1, "Picture time of stream #%d.%d jumps by %0.3f s: treated as a discontinuity", ist.FileIndex,
              ist.StreamIndex, static_cast<double>(jump) / 1000000.0);
      }
    }
    ist.PictureSeen = true;
    ist.Quality = static_cast<float>(frame->quality);
    ist.NextPts = ist.Pts;
    if (ist.CodecTimeBase.num != 0) ist.NextPts += 1000000LL * ist.CodecTimeBase.num / ist.CodecTimeBase.den;
    ThrottleToNativeRate(ist);
    // Deinterlacer, hooks and filter graph, then the outputs.
    OutputDecodedPicture(ist, istIndex, frame);
    return;
  }
  ThrottleToNativeRate(ist);

  if (StartTime != 0 && ist.Pts < StartTime) return;
  TStageScope stage(tables.StageClock, rsAudio);
  for (TOutputStreamState& ost : tables.OutputStreams) {
    if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
    AVFormatContext* os = OutputFiles[ost.FileIndex];
    if (ost.Encoder->codec_type != AVMEDIA_TYPE_AUDIO) throw FFMpegException("invalid codec_type");
    OutputAudio(os, ost, ist, DecodedAudioBuffer.data(), unitSize);
  }
}

void TCustomFFmpeg::CopyPacket(AVFormatContext* os, TOutputStreamState& ost, const TInputStreamState& ist,
                               const AVPacket* packet) {
  // A copy starts at a key frame: what comes before it cannot be decoded.
  if (ost.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY)) return;
  AVPacket* out = runTables_->CopyPacket.get();
  if (FF.av_packet_ref(out, packet) < 0) throw FFMpegException("av_mallocz fail");
  const AVMediaType type = ist.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) AudioBytes += packet->size;
  if (type == AVMEDIA_TYPE_VIDEO) {
    VideoBytes += packet->size;
    ++ost.SyncPosition;
  }
  const AVRational from = ist.Stream->time_base;
  const AVRational to = ost.Stream->time_base;
  out->stream_index = ost.StreamIndex;
  out->pts = packet->pts != AV_NOPTS_VALUE ? FF.av_rescale_q(packet->pts, from, to) : AV_NOPTS_VALUE;
  out->dts = packet->dts == AV_NOPTS_VALUE ? FF.av_rescale_q(ist.Pts, kMicroseconds, to)
                                           : FF.av_rescale_q(packet->dts, from, to);
  out->duration = FF.av_rescale_q(packet->duration, from, to);
  WritePacket(os, out, ost);
  FF.av_packet_unref(out);
  ++ost.FrameNumber;
}

int TCustomFFmpeg::EncodeFrame(AVFormatContext* os, TOutputStreamState& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.Encoder;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  if (video && runTables_->VideoPipeline && runTables_->VideoPipeline->Serves(ost)) {
    // The end of the stream: the pipeline encodes what it holds and drains
    // the encoder on its thread.
    if (!frame) runTables_->VideoPipeline->Finish();
    return 0;
  }
  // An encoder given no picture has nothing to drain, and one that must see
  // the end of its stream may never return from that end: its release
  // settles it instead. (A pipelined encoder is checked on its own thread.)
  if (!frame && enc->frame_number == 0 && EncoderNeedsEndOfStream(enc)) return 0;
  const TRunStage codecStage = video ? rsVideoEncode : rsAudio;
  int result;
  {
    TStageScope stage(runTables_->StageClock, codecStage);
    TCodecTimer timer(MeasureCodecTime, CodecTimeNs);
    result = FF.avcodec_send_frame(enc, frame);
  }
  if (result == AVERROR_EOF && !frame) return 0;  // drained already
  auto failed = [&] {
    if (video) throw FFMpegException("Video encoding failed");
    Log(0, "Audio encoding failed");
    return 0;
  };
  if (result < 0) return failed();

  int lastSize = 0;
  AVPacket* packet = ost.Packet.get();
  auto receive = [&] {
    TStageScope stage(runTables_->StageClock, codecStage);
    TCodecTimer timer(MeasureCodecTime, CodecTimeNs);
    return FF.avcodec_receive_packet(enc, packet);
  };
  while ((result = receive()) >= 0) {
    lastSize = packet->size;
    if (video) {
      if (ost.PassLogFile && enc->stats_out) {
        fprintf(ost.PassLogFile.get(), "%s", enc->stats_out);
        ost.PassStatsWritten = true;
      }
      WriteVideoPacket(ost, packet);
    } else {
      AudioBytes += packet->size;
      packet->stream_index = ost.StreamIndex;
      FF.av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
      WritePacket(os, packet, ost);
    }
    FF.av_packet_unref(packet);
  }
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) return failed();
  if (video && !frame && ost.PassLogFile && enc->stats_out && !ost.PassStatsWritten) {
    fprintf(ost.PassLogFile.get(), "%s", enc->stats_out);
    ost.PassStatsWritten = true;
  }
  return lastSize;
}

void TCustomFFmpeg::WriteVideoPacket(TOutputStreamState& ost, AVPacket* packet) {
  VideoBytes += packet->size;
  size_t statsSize = 0;
  if (const uint8_t* stats = FF.av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &statsSize);
      stats && statsSize >= 6) {
    ost.Coded.Known = true;
    ost.Coded.Quality = static_cast<int>(ReadLittleEndian(stats, 4));
    ost.Coded.PictureType = stats[4];
    const int errors = std::min<int>(stats[5], 4);
    for (int i = 0; i < errors && statsSize >= 8 + 8 * static_cast<size_t>(i + 1); ++i)
      ost.Coded.Error[i] = ReadLittleEndian(stats + 8 + 8 * i, 8);
  }
  if (packet->duration == 0) packet->duration = 1;  // one frame of the encoder's time base
  packet->stream_index = ost.StreamIndex;
  FF.av_packet_rescale_ts(packet, ost.Encoder->time_base, ost.Stream->time_base);
  WritePacket(OutputFiles[ost.FileIndex], packet, ost);
}

void TCustomFFmpeg::WritePacket(AVFormatContext* os, AVPacket* packet, TOutputStreamState& ost) {
  TStageScope stage(runTables_->StageClock, rsMux);
  FilterAndWrite(os, packet, ost, 0);
}

void TCustomFFmpeg::FilterAndWrite(AVFormatContext* os, AVPacket* packet, TOutputStreamState& ost,
                                   size_t level) {
  std::vector<BsfContextPtr>& chain = ost.Record->BitstreamContexts;
  if (level >= chain.size()) {
    MuxPacket(os, packet, ost);
    return;
  }
  AVBSFContext* filter = chain[level].get();
  auto report = [&](int code) {
    if (!LogHandler && !ExitOnError) return;
    const std::string text =
        FormatText("%s failed for stream %d, codec %s", filter->filter->name, packet->stream_index,
                   ost.Record->Codec ? ost.Record->Codec->name : "copy");
    const std::string message = FormatOpenError(text, code);
    if (ExitOnError) throw FFMpegException(message);
    Log(0, "%s", message.c_str());
  };
  const int streamIndex = packet->stream_index;
  const int sent = FF.av_bsf_send_packet(filter, packet);
  if (sent < 0) {
    // The packet goes on as it was.
    report(sent);
    FilterAndWrite(os, packet, ost, level + 1);
    return;
  }
  AVPacket* filtered = ost.FilterPackets[level].get();
  int received;
  while ((received = FF.av_bsf_receive_packet(filter, filtered)) >= 0) {
    filtered->stream_index = streamIndex;
    FilterAndWrite(os, filtered, ost, level + 1);
    FF.av_packet_unref(filtered);
  }
  if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
    packet->stream_index = streamIndex;
    report(received);
  }
}

void TCustomFFmpeg::MuxPacket(AVFormatContext* os, AVPacket* packet, TOutputStreamState& ost) {
  const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (start != AV_NOPTS_VALUE) {
    const int64_t end = start + std::max<int64_t>(packet->duration, 0);
    if (ost.MuxTimestamp == AV_NOPTS_VALUE || end > ost.MuxTimestamp) ost.MuxTimestamp = end;
  }
  int written = FF.av_interleaved_write_frame(os, packet);
  // A write the I/O buffer took in may have failed when the buffer went to
  // the file (a full disk): the job ends at once rather than at its end.
  if (written >= 0 && os->pb && os->pb->error < 0) written = os->pb->error;
  if (written < 0) {
    int k = 0;
    while (k < OutputFileCount && OutputFiles[k] != os) ++k;
    throw FFMpegException(FormatText("Could not write output file #%d (%s): %s", k,
                                     k < OutputFileCount ? outputRecords_[k].FileName.c_str() : "",
                                     ErrorCodeText(written).c_str()));
  }
}
