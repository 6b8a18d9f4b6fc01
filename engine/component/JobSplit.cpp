// A VP9 video coded in two parts at once. This encoder cannot keep
// two processors busy on its own, so a long constant-quality job codes its
// video in two halves, each with a single-threaded encoder: the job's own
// session converts everything as usual but ends its video at the cut, a
// second session codes the video from the cut on into a file of its own, and
// the two are joined into the job's output, the second part's packets moved
// by the first part's length and interleaved with the sound.
//
// The cut lies on a picture of the source: the first part takes the pictures
// before it, the second starts its own output (and its encoder's first key
// frame) with exactly the picture at it, so none is lost or doubled.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EngineError.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaPtr.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/OpenError.h"
#include "engine/component/FFmpegJob.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/session/Chapters.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// Only VP9 is cut: two single-threaded SVT-AV1 encoders were no faster than
// one on two processors (its job thread then decodes alone and the encoder
// waits for pictures) and took half as much memory again.
bool IsSplitEncoder(const AVCodec* codec) {
  if (!codec || !codec->name) return false;
  return std::strcmp(codec->name, "libvpx-vp9") == 0;
}

// The one encoded video stream of the session's output, or null when the
// output has none or several, or copies one.
TOutputStreamRecord* SplitVideoStream(TCustomFFmpeg& session) {
  TOutputStreamRecord* found = nullptr;
  for (TOutputStreamRecord& stream : session.OutputRecord(0).Streams) {
    // The stream's own parameters are filled by the run; its encoder's
    // kind is known from the start.
    if (!stream.Stream || !stream.Encoder || stream.Encoder->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (found || stream.StreamCopy) return nullptr;
    found = &stream;
  }
  return found;
}

// The video encoder of the session codes on one thread, and so do its
// decoders and filters: two such sessions share two processors.
void CodeOnOneThread(TCustomFFmpeg& session) {
  session.ThreadCount = 1;
  TOutputStreamRecord* video = SplitVideoStream(session);
  if (!video || !video->Encoder) return;
  video->Encoder->thread_count = 1;
  if (std::strcmp(video->Codec->name, "libsvtav1") != 0) return;
  // SVT-AV1 takes its count of logical processors only from its own
  // parameters; the codec's thread count does not reach it.
  AVDictionary* options = video->EncoderOptions.release();
  const AVDictionaryEntry* given = FF.av_dict_get(options, "svtav1-params", nullptr, 0);
  const std::string params = given && given->value[0] ? std::string(given->value) + ":lp=1" : "lp=1";
  FF.av_dict_set(&options, "svtav1-params", params.c_str(), 0);
  video->EncoderOptions.reset(options);
}

// The index of the input's one video stream; -1 when it has none or several
// (which of them the output takes is then not plain).
int OnlyVideoStream(const AVFormatContext* input) {
  int found = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

// The time of the first picture of the file at or after target (both in
// microseconds of the file's own clock), read from the packets after a seek:
// any packet's presentation time is a picture's. -1 when none is found
// near it.
int64_t PictureTimeFrom(const std::string& fileName, int streamIndex, int64_t target) {
  AVFormatContext* opened = nullptr;
  if (OpenLocalInput(&opened, fileName, nullptr, nullptr) < 0) return -1;
  InputContextPtr input(opened);
  if (streamIndex >= static_cast<int>(input->nb_streams)) return -1;
  const AVStream* stream = input->streams[streamIndex];
  if (FF.av_seek_frame(input.get(), -1, target, AVSEEK_FLAG_BACKWARD) < 0) return -1;
  PacketPtr packet(FF.av_packet_alloc());
  if (!packet) return -1;
  int64_t best = -1;
  // Pictures come in decoding order: past the target by a few seconds of
  // decoding times, no earlier picture can follow.
  constexpr int64_t kReorderReachUs = 2 * AV_TIME_BASE;
  for (int read = 0; read < 5000 && FF.av_read_frame(input.get(), packet.get()) >= 0; ++read) {
    const bool video = packet->stream_index == streamIndex;
    const int64_t pts = packet->pts, dts = packet->dts;
    FF.av_packet_unref(packet.get());
    if (!video) continue;
    if (pts != AV_NOPTS_VALUE) {
      const int64_t at = FF.av_rescale_q(pts, stream->time_base, kMicroseconds);
      if (at >= target && (best < 0 || at < best)) best = at;
    }
    const int64_t decodedAt = dts != AV_NOPTS_VALUE ? dts : pts;
    if (decodedAt != AV_NOPTS_VALUE &&
        FF.av_rescale_q(decodedAt, stream->time_base, kMicroseconds) > target + kReorderReachUs)
      break;
  }
  return best;
}

// -- Joining the parts

InputContextPtr OpenPart(const std::string& fileName) {
  AVFormatContext* opened = nullptr;
  if (OpenLocalInput(&opened, fileName, nullptr, nullptr) < 0)
    throw FFMpegException(FormatText("Could not read the coded part '%s'", fileName.c_str()));
  InputContextPtr input(opened);
  int found;
  {
    std::lock_guard<std::mutex> guard(CodecLock());
    found = FF.avformat_find_stream_info(input.get(), nullptr);
  }
  if (found < 0) throw FFMpegException(FormatText("Could not read the coded part '%s'", fileName.c_str()));
  return input;
}

// What makes two parts of a video one stream: the same codec, picture and
// colour, and the same codec private data (the sequence header). The
// first difference named, or empty.
std::string StreamDifference(const AVCodecParameters* a, const AVCodecParameters* b) {
  if (a->codec_id != b->codec_id) return "codec";
  if (a->width != b->width || a->height != b->height) return "picture size";
  if (a->format != b->format) return "pixel format";
  if (a->profile != b->profile) return "profile";
  if (a->sample_aspect_ratio.num * int64_t{b->sample_aspect_ratio.den} !=
      b->sample_aspect_ratio.num * int64_t{a->sample_aspect_ratio.den})
    return "pixel shape";
  if (a->color_range != b->color_range || a->color_space != b->color_space ||
      a->color_primaries != b->color_primaries || a->color_trc != b->color_trc)
    return "colour description";
  if (a->field_order != b->field_order) return "field order";
  if (a->extradata_size != b->extradata_size ||
      (a->extradata_size > 0 && std::memcmp(a->extradata, b->extradata, a->extradata_size) != 0))
    return "codec private data";
  return "";
}

void CopyChapters(const AVFormatContext* from, AVFormatContext* to) {
  for (unsigned c = 0; c < from->nb_chapters; ++c) {
    const AVChapter& source = *from->chapters[c];
    AppendChapter(to, source.id, source, source.start, source.end);
  }
}

// Tags a demuxer reports of a stream that the muxer writes itself.
void CopyStreamTags(AVDictionary* from, AVDictionary** to) {
  const AVDictionaryEntry* tag = nullptr;
  while ((tag = FF.av_dict_get(from, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    if (strcasecmp(tag->key, "DURATION") == 0) continue;
    FF.av_dict_set(to, tag->key, tag->value, 0);
  }
}

// Reads the next packet of the part; false at its end. In the second part
// only its video counts.
bool NextPacket(AVFormatContext* part, AVPacket* packet, int onlyStream) {
  while (FF.av_read_frame(part, packet) >= 0) {
    if (onlyStream < 0 || packet->stream_index == onlyStream) return true;
    FF.av_packet_unref(packet);
  }
  return false;
}

int64_t PacketUs(const AVPacket* packet, const AVStream* stream) {
  const int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  return at == AV_NOPTS_VALUE ? INT64_MIN : FF.av_rescale_q(at, stream->time_base, kMicroseconds);
}

// Writes joined: every stream of the first part, its video followed by the
// second part's, moved by offsetUs from the first part's video start, in
// order of time.
void JoinParts(const std::string& first, const std::string& second, const std::string& joined,
               const char* muxer, int64_t offsetUs) {
  InputContextPtr one = OpenPart(first);
  InputContextPtr two = OpenPart(second);
  const int videoOne = OnlyVideoStream(one.get());
  const int videoTwo = OnlyVideoStream(two.get());
  if (videoOne < 0 || videoTwo < 0) throw FFMpegException("A coded part of the video holds no video stream");
  const std::string difference =
      StreamDifference(one->streams[videoOne]->codecpar, two->streams[videoTwo]->codecpar);
  if (!difference.empty())
    throw FFMpegException(
        FormatText("The two parts of the video came out with a different %s: they cannot be joined",
                   difference.c_str()));

  AVFormatContext* made = nullptr;
  if (FF.avformat_alloc_output_context2(&made, nullptr, muxer, joined.c_str()) < 0 || !made)
    throw FFMpegException(FormatText("Could not join the parts of the video into '%s'", joined.c_str()));
  MediaOwner<AVFormatContext, FormatContextDeleter> out(made);
  for (unsigned i = 0; i < one->nb_streams; ++i) {
    const AVStream* from = one->streams[i];
    AVStream* to = FF.avformat_new_stream(out.get(), nullptr);
    if (!to || FF.avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
      throw FFMpegException("av_mallocz fail");
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->sample_aspect_ratio = from->sample_aspect_ratio;
    to->avg_frame_rate = from->avg_frame_rate;
    to->r_frame_rate = from->r_frame_rate;
    to->disposition = from->disposition;
    CopyStreamTags(from->metadata, &to->metadata);
  }
  FF.av_dict_copy(&out->metadata, one->metadata, 0);
  CopyChapters(one.get(), out.get());

  AVDictionary* ioOptions = nullptr;
  FF.av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
  const int opened = FF.avio_open2(&out->pb, joined.c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
  FF.av_dict_free(&ioOptions);
  if (opened < 0) throw FFMpegException(FormatText("Could not open '%s'", joined.c_str()));
  if (const int written = FF.avformat_write_header(out.get(), nullptr); written < 0)
    throw FFMpegException(
        FormatText("Could not write the header of '%s': %s", joined.c_str(), ErrorCodeText(written).c_str()));

  PacketPtr a(FF.av_packet_alloc()), b(FF.av_packet_alloc());
  if (!a || !b) throw FFMpegException("av_mallocz fail");
  const AVStream* secondVideo = two->streams[videoTwo];
  // Each part's video starts where its own file put its first picture (the
  // first part's may wait for the sound's start): the second part keeps its
  // distance from the first part's start.
  auto startUs = [](const AVStream* stream) {
    return stream->start_time == AV_NOPTS_VALUE
               ? 0
               : FF.av_rescale_q(stream->start_time, stream->time_base, kMicroseconds);
  };
  offsetUs += startUs(one->streams[videoOne]) - startUs(secondVideo);
  const int64_t shift = FF.av_rescale_q(offsetUs, kMicroseconds, secondVideo->time_base);
  bool haveA = NextPacket(one.get(), a.get(), -1);
  bool haveB = NextPacket(two.get(), b.get(), videoTwo);
  if (haveB) {
    if (b->pts != AV_NOPTS_VALUE) b->pts += shift;
    if (b->dts != AV_NOPTS_VALUE) b->dts += shift;
  }
  while (haveA || haveB) {
    const bool takeA = haveA && (!haveB || PacketUs(a.get(), one->streams[a->stream_index]) <=
                                               PacketUs(b.get(), secondVideo));
    AVPacket* packet = takeA ? a.get() : b.get();
    const AVStream* from = takeA ? one->streams[packet->stream_index] : secondVideo;
    if (!takeA) packet->stream_index = videoOne;
    FF.av_packet_rescale_ts(packet, from->time_base, out->streams[packet->stream_index]->time_base);
    packet->pos = -1;
    if (const int written = FF.av_interleaved_write_frame(out.get(), packet); written < 0)
      throw FFMpegException(
          FormatText("Could not write '%s': %s", joined.c_str(), ErrorCodeText(written).c_str()));
    if (takeA) {
      haveA = NextPacket(one.get(), a.get(), -1);
    } else {
      haveB = NextPacket(two.get(), b.get(), videoTwo);
      if (haveB) {
        if (b->pts != AV_NOPTS_VALUE) b->pts += shift;
        if (b->dts != AV_NOPTS_VALUE) b->dts += shift;
      }
    }
  }
  const int ended = FF.av_write_trailer(out.get());
  const int ioError = out->pb ? out->pb->error : 0;
  if (ended < 0 || ioError < 0)
    throw FFMpegException(FormatText("Could not write the end of '%s': %s", joined.c_str(),
                                     ErrorCodeText(ended < 0 ? ended : ioError).c_str()));
  if (const int closed = FF.avio_closep(&out->pb); closed < 0)
    throw FFMpegException(
        FormatText("Could not close '%s': %s", joined.c_str(), ErrorCodeText(closed).c_str()));
}

// Removes the part files on every way out, and the final file when the job
// did not end with it.
struct TPartFiles {
  std::vector<std::string> Names;
  ~TPartFiles() {
    for (const std::string& name : Names) unlink(name.c_str());
  }
};

}  // namespace

int64_t TFFmpeg::SplitPoint() {
  TCustomFFmpeg& s = *session_;
  const TOutputOptions& o = JobOutputOptions;
  if (SplitMinimumUs <= 0 || std::thread::hardware_concurrency() < 2) return 0;
  // Codec threads the user or the batch chose (several jobs at once share
  // the processors already) are kept as they are.
  if (s.ThreadCount != 0 || s.InputFileCount != 1 || s.OutputFileCount != 1) return 0;
  // Constant quality only: a rate, a size or two passes plan the bits over
  // the whole video, which two encoders would each plan for half of it.
  if (o.TwoPass || o.FitTargetBytes > 0 || o.VideoBitrate > 0 || o.MaxRate > 0 || o.MinRate > 0 ||
      o.BufSize > 0)
    return 0;
  // Anything that depends on a picture's time in the whole output, or on
  // the pictures before it, stays in one part.
  if (o.CopyTimestamp || !o.FrameRateText.empty() || !o.VideoFilters.empty() || !o.Overlays.empty() ||
      o.BurnSubtitleStream >= 0 || o.BeforeHook || !o.HookTimeRanges.empty() || s.FrameHooks ||
      (o.CustomHook && !s.CustomHookOnlyLooks) || s.LimitFileSize != 0 || s.MaxFrames[0] != INT32_MAX)
    return 0;
  const AVFormatContext* output = s.OutputFiles[0];
  if (!output || !output->oformat ||
      (std::strcmp(output->oformat->name, "webm") != 0 &&
       std::strcmp(output->oformat->name, "matroska") != 0))
    return 0;
  const TOutputStreamRecord* video = SplitVideoStream(s);
  if (!video || !IsSplitEncoder(video->Codec) || !video->Encoder) return 0;
  if (video->Encoder->bit_rate > 0 || video->Encoder->rc_max_rate > 0) return 0;
  if (!FF.av_dict_get(video->EncoderOptions.get(), "crf", nullptr, 0)) return 0;

  // A seekable input of known length: the second part starts with a seek.
  const AVFormatContext* input = s.InputFiles[0];
  if (!input || !input->pb || !(input->pb->seekable & AVIO_SEEKABLE_NORMAL)) return 0;
  if (input->duration == AV_NOPTS_VALUE || input->duration <= 0) return 0;
  const int source = OnlyVideoStream(input);
  if (source < 0) return 0;
  // After a seek, the pictures of a source with reordered pictures
  // (B-frames) can come out of the decoder with the times of later ones:
  // the second part would not begin with the picture at its cut.
  if (input->streams[source]->codecpar->video_delay > 0) return 0;
  const int64_t startUs =
      JobInputOptions.StartTime > TMediaTime::zero() ? TMediaTimeUs(JobInputOptions.StartTime).count() : 0;
  int64_t lengthUs = input->duration - startUs;
  if (o.Duration > TMediaTime::zero()) lengthUs = std::min(lengthUs, TMediaTimeUs(o.Duration).count());
  if (lengthUs < SplitMinimumUs) return 0;

  // The cut: the first picture at or after the middle.
  const int64_t fileStart = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
  const int64_t picture =
      PictureTimeFrom(JobInputOptions.FileName, source, fileStart + startUs + lengthUs / 2);
  if (picture < 0) return 0;
  const int64_t cut = picture - fileStart - startUs;
  // Both parts need pictures of their own.
  if (cut <= 0 || cut >= lengthUs) return 0;
  return cut;
}

void TFFmpeg::RunSplitTranscode(int64_t firstPartUs) {
  TCustomFFmpeg& session = *session_;
  TOutputFileRecord& record = session.OutputRecord(0);
  const std::string finalName = record.FileName;
  const std::string muxer = session.OutputFiles[0]->oformat->name;
  const std::string firstName = finalName + ".1.part";
  const std::string secondName = finalName + ".2.part";
  const std::string joinedName = finalName + ".join.part";
  TPartFiles parts{{firstName, secondName, joinedName}};
  // The job's session finishes its file under the first part's name.
  record.FileName = firstName;
  struct TRestoreName {
    TOutputFileRecord& Record;
    std::string Name;
    ~TRestoreName() { Record.FileName = Name; }
  } restoreName{record, finalName};

  // The second part: the job's records, the video alone, from the cut on.
  auto second = std::make_unique<TCustomFFmpeg>();
  second->InitSession();
  second->ParseOption("v", std::to_string(session.Verbose));
  std::mutex secondLock;
  std::vector<std::string> secondErrors;  // guarded by secondLock
  second->LogHandler = [&](TCustomFFmpeg&, int level, const std::string& text) {
    if (level > 0) return;
    std::lock_guard<std::mutex> guard(secondLock);
    secondErrors.push_back(text);
  };
  std::atomic<int> secondFrames{0};
  std::atomic<int> secondMs{0};
  std::atomic<int64_t> secondSize{0};
  second->ProgressHandler = [&](TCustomFFmpeg&, int frameNumber, int, int currentDurationMs, float, float,
                                int64_t currentSize, int) {
    secondFrames = std::max(frameNumber, 0);
    secondMs = currentDurationMs;
    secondSize = currentSize;
  };
  TCustomFFmpeg* secondSession = second.get();
  second->PauseGate = [this, secondSession] {
    pauseGate_.Pass();
    if (session_->StopRequested) secondSession->StopRequested = true;
  };
  second->ProgressIntervalUs = session.ProgressIntervalUs;

  const int64_t startUs =
      JobInputOptions.StartTime > TMediaTime::zero() ? TMediaTimeUs(JobInputOptions.StartTime).count() : 0;
  ApplyInputOptions(*second, JobInputOptions);
  second->StartTime = startUs + firstPartUs;
  if (!second->OpenInputFile(JobInputOptions.FileName)) throw FFMpegException(second->LastError);
  TOutputOptions options = JobOutputOptions;
  options.FileName = secondName;
  options.FileFormat = muxer;
  options.DisableAudio = true;
  options.DisableSubtitle = true;
  options.KeepSourceTags = false;
  options.LoudnessTarget = 0;
  options.CustomHook = false;
  options.BeforeHook = false;
  options.HookTimeRanges.clear();
  options.Duration = TMediaTime{-1};
  std::vector<TOutputTrack> tracks;
  for (const TOutputTrack& track : options.Tracks)
    if (track.Kind == TOutputTrack::tkVideo) tracks.push_back(track);
  options.Tracks = tracks;
  ApplyOutputOptions(*second, options);
  // The end of a job's length: judged by the pictures' own times, as the
  // cut is, so that both parts together hold the pictures the job would.
  if (JobOutputOptions.Duration > TMediaTime::zero())
    second->VideoRecordingTime = TMediaTimeUs(JobOutputOptions.Duration).count() - firstPartUs;
  second->PrepareOutputTracks(options.Tracks);
  if (!second->OpenOutputFile(secondName)) throw FFMpegException(second->LastError);
  second->AddOutputTracks(options.Tracks);
  struct TCloseSecond {
    TCustomFFmpeg& Session;
    ~TCloseSecond() {
      Session.CloseOpenEncoders();
      Session.CloseOpenDecoders();
      Session.ReleaseSession();
    }
  } closeSecond{*second};

  CodeOnOneThread(session);
  CodeOnOneThread(*second);
  if (session.LogHandler)
    session.LogHandler(session, 1,
                       FormatText("Coding the video in two parts at once, the second from %0.3f s",
                                  static_cast<double>(firstPartUs) / 1e6));
  session.VideoRecordingTime = firstPartUs;
  second->VideoFromUs = 0;
  // The first part of a trimmed job begins as exactly as the second: the
  // picture before the start, which the output clock would round onto the
  // first tick, stays out.
  if (startUs > 0) session.VideoFromUs = 0;

  // Progress is the sum of both parts, reported on the job's thread.
  const TCustomFFmpeg::TProgressHandler jobProgress = session.ProgressHandler;
  std::atomic<int> mainFrames{0};
  std::atomic<int> mainMs{0};
  std::atomic<int64_t> mainSize{0};
  auto report = [&](float quality, float bitRate, int totalMs) {
    if (jobProgress)
      jobProgress(session, mainFrames + secondFrames, 0, mainMs + secondMs, quality, bitRate,
                  mainSize + secondSize, totalMs);
  };
  session.ProgressHandler = [&](TCustomFFmpeg&, int frameNumber, int, int currentDurationMs, float quality,
                                float bitRate, int64_t currentSize, int totalMs) {
    mainFrames = std::max(frameNumber, 0);
    mainMs = static_cast<int>(std::min<int64_t>(currentDurationMs, firstPartUs / 1000));
    mainSize = currentSize;
    report(quality, bitRate, totalMs);
  };
  // A failed second part ends the first at its next step.
  std::atomic<bool> secondFailed{false};
  std::string secondFailure;  // written before secondFailed is set
  const std::function<void()> jobGate = session.PauseGate;
  session.PauseGate = [&] {
    if (jobGate) jobGate();
    if (secondFailed) throw FFMpegException(secondFailure);
  };
  struct TRestoreHandlers {
    TCustomFFmpeg& Session;
    TCustomFFmpeg::TProgressHandler Progress;
    std::function<void()> Gate;
    ~TRestoreHandlers() {
      Session.ProgressHandler = Progress;
      Session.PauseGate = Gate;
      Session.VideoRecordingTime = INT64_MAX;
      Session.VideoFromUs = INT64_MIN;
    }
  } restoreHandlers{session, jobProgress, jobGate};

  std::mutex doneLock;
  std::condition_variable doneChanged;
  bool secondDone = false;  // guarded by doneLock
  std::thread worker([&] {
    try {
      secondSession->RunTranscode();
    } catch (const std::exception& e) {
      secondFailure = e.what();
      secondFailed = true;
    } catch (...) {
      secondFailure = "Unknown failure";
      secondFailed = true;
    }
    std::lock_guard<std::mutex> guard(doneLock);
    secondDone = true;
    doneChanged.notify_all();
  });
  // The second part ends and its thread is joined on every way out.
  struct TJoinSecond {
    std::thread& Worker;
    TCustomFFmpeg& Session;
    ~TJoinSecond() {
      if (!Worker.joinable()) return;
      Session.StopRequested = true;
      Worker.join();
    }
  } joinSecond{worker, *second};

  session.RunTranscode();
  const bool mainCompleted = session.CompletedNormally;
  if (session.StopRequested) second->StopRequested = true;
  {
    // Until the second part ends, its progress still moves the job's.
    std::unique_lock<std::mutex> guard(doneLock);
    const auto interval = std::chrono::microseconds(std::max<int64_t>(session.ProgressIntervalUs, 100000));
    while (!secondDone) {
      if (doneChanged.wait_for(guard, interval, [&] { return secondDone; })) break;
      guard.unlock();
      report(-1, 0, static_cast<int>(session.TotalDuration));
      guard.lock();
    }
  }
  worker.join();
  {
    std::lock_guard<std::mutex> guard(secondLock);
    for (const std::string& line : secondErrors)
      if (session.LogHandler) session.LogHandler(session, 0, line);
  }
  if (secondFailed) {
    session.CompletedNormally = false;
    throw FFMpegException(secondFailure);
  }
  // A stopped job leaves no file: its two parts do not make one video.
  if (session.StopRequested || !mainCompleted || !second->CompletedNormally) {
    session.CompletedNormally = false;
    return;
  }
  if (session.IncompleteSource.empty()) session.IncompleteSource = second->IncompleteSource;

  // The second part goes on where the first part's clock put the picture at
  // the cut.
  const int64_t offsetUs = session.VideoEndedAtUs;
  if (offsetUs < 0) throw FFMpegException("The first part of the video ended before its cut");
  JoinParts(firstName, secondName, joinedName, muxer.c_str(), offsetUs);
  if (std::rename(joinedName.c_str(), finalName.c_str()) != 0) {
    session.CompletedNormally = false;
    throw FFMpegException(FormatText("Could not rename '%s' to '%s': %s", joinedName.c_str(),
                                     finalName.c_str(), std::strerror(errno)));
  }
  struct stat written {};
  if (stat(finalName.c_str(), &written) == 0) mainSize = written.st_size, secondSize = 0;
  report(-1, 0, static_cast<int>(session.TotalDuration));
}
