// The pipelined video path (VideoPipeline.h) and the rule that chooses it.
#include "engine/session/VideoPipeline.h"

#include <chrono>
#include <cstdio>

#include "engine/binding/EncoderRelease.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/session/CustomFFmpeg.h"

void TVideoPipelineDeleter::operator()(TVideoPipeline* pipeline) const {
  delete pipeline;
}

void TCustomFFmpeg::StartVideoPipeline(TRunTables& tables) {
  // The video path runs on threads of its own only where nothing the job
  // thread decides or reports per picture depends on what the encoder has
  // done by then; everywhere else it runs on the job's thread as it always
  // did:
  // - exactly one encoded video stream, from the one input file (the main
  //   loop then reads one file only, and no second stream shares a picture);
  // - no file-size limit (the main loop reads the size written so far), no
  //   Shortest (it stops at the first input's end), no per-picture
  //   statistics file and no PSNR (both read the encoder's figures of the
  //   picture just encoded);
  // - a second processor to run it on.
  tables.VideoPipeline.reset();
  if (!PipelineVideo || InputFileCount != 1 || LimitFileSize != 0 || Shortest || !VStatsFileName.empty() ||
      DoPsnr || std::thread::hardware_concurrency() < 2)
    return;
  TOutputStreamState* video = nullptr;
  for (TOutputStreamState& ost : tables.OutputStreams) {
    if (!ost.EncodingNeeded || ost.Encoder->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (video) return;
    video = &ost;
  }
  if (!video || (video->Encoder->flags & AV_CODEC_FLAG_PSNR)) return;
  tables.VideoPipeline.reset(new TVideoPipeline(*this, *video, MeasureCodecTime));
  StageTimes.Pipelined = true;
}

TVideoPipeline::TVideoPipeline(TCustomFFmpeg& session, TOutputStreamState& ost, bool measure)
    : session_(session), ost_(ost), measure_(measure) {
  for (TWork& work : work_.Slots) {
    work.Picture.reset(FF.av_frame_alloc());
    if (!work.Picture) throw FFMpegException("av_mallocz fail");
  }
  for (TEncode& encode : encode_.Slots) {
    encode.Frame.reset(FF.av_frame_alloc());
    if (!encode.Frame) throw FFMpegException("av_mallocz fail");
  }
  preparer_ = std::thread([this] { PrepareLoop(); });
  try {
    encoder_ = std::thread([this] { EncodeLoop(); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    NotifyAll();
    preparer_.join();
    throw;
  }
}

TVideoPipeline::~TVideoPipeline() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  NotifyAll();
  Join();
  for (std::vector<AVPacket*>* list : {&ready_, &spare_, &writing_})
    for (AVPacket*& packet : *list) FF.av_packet_free(&packet);
}

void TVideoPipeline::NotifyAll() {
  workChanged_.notify_all();
  encodeChanged_.notify_all();
  readyChanged_.notify_all();
  jobChanged_.notify_all();
}

void TVideoPipeline::Join() {
  if (preparer_.joinable()) preparer_.join();
  if (encoder_.joinable()) encoder_.join();
}

void TVideoPipeline::Fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!failed_) failure_ = error;
    failed_ = true;
  }
  NotifyAll();
}

void TVideoPipeline::RaiseFailure(std::unique_lock<std::mutex>& lock) {
  if (!failed_) return;
  std::vector<std::pair<int, std::string>> lines;
  lines.swap(logLines_);
  const std::exception_ptr failure = failure_;
  lock.unlock();
  for (const auto& [level, text] : lines) session_.Log(level, "%s", text.c_str());
  std::rethrow_exception(failure);
}

template <typename Ready>
bool TVideoPipeline::WaitWriting(std::unique_lock<std::mutex>& lock, bool stoppable, Ready ready) {
  // The stop is a flag of the session that no condition here hears of: the
  // wait looks at it every few milliseconds.
  constexpr auto kStopCheck = std::chrono::milliseconds(20);
  for (;;) {
    RaiseFailure(lock);
    // Asked before the writing, which lets the lock go: once the encoder is
    // done, every packet it made is queued by now and written here, where a
    // packet queued during the writing would be left behind by asking after.
    const bool isReady = ready();
    WriteQueued(lock);
    if (isReady) return true;
    if (stoppable && session_.StopRequested) return false;
    jobChanged_.wait_for(lock, kStopCheck,
                         [&] { return ready() || failed_ || !ready_.empty() || !logLines_.empty(); });
  }
}

bool TVideoPipeline::Push(AVFrame* picture, const TPictureGeometry& geometry, int64_t firstTick, int copies,
                          int quality, int topFieldFirst) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!WaitWriting(lock, true, [this] { return !work_.Full(); })) return false;
  TWork& work = work_.Back();
  if (FF.av_frame_ref(work.Picture.get(), picture) < 0) throw FFMpegException("av_mallocz fail");
  work.Geometry = geometry;
  work.FirstTick = firstTick;
  work.Copies = copies;
  work.Quality = quality;
  work.TopFieldFirst = topFieldFirst;
  work.End = false;
  work_.Pushed();
  lock.unlock();
  workChanged_.notify_all();
  return true;
}

void TVideoPipeline::WriteReady() {
  std::unique_lock<std::mutex> lock(lock_);
  RaiseFailure(lock);
  WriteQueued(lock);
}

void TVideoPipeline::WriteQueued(std::unique_lock<std::mutex>& lock) {
  if (ready_.empty() && logLines_.empty()) return;
  writing_.swap(ready_);
  std::vector<std::pair<int, std::string>> lines;
  lines.swap(logLines_);
  lock.unlock();
  for (const auto& [level, text] : lines) session_.Log(level, "%s", text.c_str());
  // A packet that fails to be written ends the run; the ones after it are
  // freed with the pipeline.
  for (AVPacket* packet : writing_) {
    session_.WriteVideoPacket(ost_, packet);
    FF.av_packet_unref(packet);
  }
  lock.lock();
  spare_.insert(spare_.end(), writing_.begin(), writing_.end());
  writing_.clear();
  readyChanged_.notify_all();
}

void TVideoPipeline::Finish() {
  if (finished_) return;
  finished_ = true;
  std::unique_lock<std::mutex> lock(lock_);
  // Not cut short by a stop: the preparation thread leaves the copies it has
  // not queued, and what is queued is encoded, so the file gets its end.
  WaitWriting(lock, false, [this] { return !work_.Full(); });
  work_.Back().End = true;
  work_.Pushed();
  workChanged_.notify_all();
  WaitWriting(lock, false, [this] { return encoderDone_; });
  lock.unlock();
  Join();
  if (measure_) {
    session_.StageTimes.CpuNs[rsPrepare] += prepareCpuNs_;
    session_.StageTimes.CpuNs[rsVideoEncode] += encodeCpuNs_;
    session_.StageTimes.EncoderWaitNs += encodeWaitNs_;
    session_.CodecTimeNs += codecWallNs_;
  }
}

void TVideoPipeline::PrepareLoop() {
  FramePtr picture(FF.av_frame_alloc());
  if (!picture) {
    Fail(std::make_exception_ptr(FFMpegException("av_mallocz fail")));
    return;
  }
  TWork work;
  for (;;) {
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(lock_);
      workChanged_.wait(lock, [this] { return !work_.Empty() || stopping_ || failed_; });
      if (stopping_ || failed_) break;
      TWork& front = work_.Front();
      if (!front.End && FF.av_frame_ref(picture.get(), front.Picture.get()) < 0) failed = true;
      FF.av_frame_unref(front.Picture.get());
      work.Geometry = front.Geometry;
      work.FirstTick = front.FirstTick;
      work.Copies = front.Copies;
      work.Quality = front.Quality;
      work.TopFieldFirst = front.TopFieldFirst;
      work.End = front.End;
      work_.Popped();
    }
    jobChanged_.notify_all();
    if (failed) {
      Fail(std::make_exception_ptr(FFMpegException("av_mallocz fail")));
      break;
    }
    if (work.End) {
      std::unique_lock<std::mutex> lock(lock_);
      encodeChanged_.wait(lock, [this] { return !encode_.Full() || stopping_ || failed_; });
      if (stopping_ || failed_) break;
      encode_.Back().End = true;
      encode_.Pushed();
      lock.unlock();
      encodeChanged_.notify_all();
      break;
    }
    bool goOn = false;
    try {
      goOn = Prepare(work, picture.get());
    } catch (...) {
      Fail(std::current_exception());
    }
    FF.av_frame_unref(picture.get());
    if (!goOn) break;
  }
  prepareCpuNs_ = measure_ ? ThreadCpuNs() : 0;
}

bool TVideoPipeline::Prepare(const TWork& work, AVFrame* picture) {
  bool overlaysFailed = false;
  AVFrame* final = session_.PreparePicture(ost_, picture, work.Geometry, work.FirstTick, work.TopFieldFirst,
                                           overlaysFailed);
  struct TRelease {
    TCustomFFmpeg& Session;
    TOutputStreamState& Ost;
    ~TRelease() { Session.ReleasePreparedPicture(Ost); }
  } release{session_, ost_};
  if (overlaysFailed) {
    std::lock_guard<std::mutex> guard(lock_);
    logLines_.emplace_back(0, "The overlays could not be laid over a picture.");
  }
  // Once the run stops, a queued picture is encoded once: the copies that
  // would fill a gap after it are left.
  for (int i = 0; i < work.Copies && (i == 0 || !session_.StopRequested); ++i) {
    final->pts = work.FirstTick + i;
    // A decoded picture's type would force the encoder's choice.
    if (session_.MeThreshold == 0) final->pict_type = AV_PICTURE_TYPE_NONE;
    final->quality = work.Quality;
    {
      std::unique_lock<std::mutex> lock(lock_);
      encodeChanged_.wait(lock, [this] { return !encode_.Full() || stopping_ || failed_; });
      if (stopping_ || failed_) return false;
      TEncode& slot = encode_.Back();
      if (FF.av_frame_ref(slot.Frame.get(), final) < 0) throw FFMpegException("av_mallocz fail");
      slot.End = false;
      encode_.Pushed();
    }
    encodeChanged_.notify_all();
  }
  return true;
}

void TVideoPipeline::EncodeLoop() {
  FramePtr frame(FF.av_frame_alloc());
  if (!frame) {
    Fail(std::make_exception_ptr(FFMpegException("av_mallocz fail")));
    return;
  }
  for (;;) {
    bool end = false;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(lock_);
      const auto waitStart =
          measure_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
      encodeChanged_.wait(lock, [this] { return !encode_.Empty() || stopping_ || failed_; });
      if (measure_)
        encodeWaitNs_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - waitStart)
                .count();
      if (stopping_ || failed_) break;
      TEncode& front = encode_.Front();
      end = front.End;
      if (!end && FF.av_frame_ref(frame.get(), front.Frame.get()) < 0) failed = true;
      FF.av_frame_unref(front.Frame.get());
      encode_.Popped();
    }
    encodeChanged_.notify_all();
    if (failed) {
      Fail(std::make_exception_ptr(FFMpegException("av_mallocz fail")));
      break;
    }
    try {
      Encode(end ? nullptr : frame.get());
    } catch (...) {
      Fail(std::current_exception());
      break;
    }
    FF.av_frame_unref(frame.get());
    if (end) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        encoderDone_ = true;
      }
      jobChanged_.notify_all();
      break;
    }
  }
  encodeCpuNs_ = measure_ ? ThreadCpuNs() : 0;
}

void TVideoPipeline::Encode(AVFrame* frame) {
  AVCodecContext* enc = ost_.Encoder;
  // Nothing to drain after no picture (see EncodeFrame); the release settles it.
  if (!frame && enc->frame_number == 0 && EncoderNeedsEndOfStream(enc)) return;
  int result;
  {
    TCodecTimer timer(measure_, codecWallNs_);
    result = FF.avcodec_send_frame(enc, frame);
  }
  if (result == AVERROR_EOF && !frame) return;  // drained already
  if (result < 0) throw FFMpegException("Video encoding failed");
  AVPacket* packet = nullptr;
  for (;;) {
    if (!packet) {
      std::lock_guard<std::mutex> guard(lock_);
      if (!spare_.empty()) {
        packet = spare_.back();
        spare_.pop_back();
      }
    }
    if (!packet) {
      packet = FF.av_packet_alloc();
      if (!packet) throw FFMpegException("av_mallocz fail");
    }
    {
      TCodecTimer timer(measure_, codecWallNs_);
      result = FF.avcodec_receive_packet(enc, packet);
    }
    if (result < 0) break;
    // The encoder's statistics of this packet are valid until the next call.
    if (ost_.PassLogFile && enc->stats_out) {
      fprintf(ost_.PassLogFile.get(), "%s", enc->stats_out);
      ost_.PassStatsWritten = true;
    }
    {
      std::unique_lock<std::mutex> lock(lock_);
      readyChanged_.wait(lock, [this] { return ready_.size() < ReadySlots || stopping_ || failed_; });
      if (stopping_ || failed_) {
        FF.av_packet_unref(packet);
        spare_.push_back(packet);
        return;
      }
      ready_.push_back(packet);
    }
    jobChanged_.notify_all();
    packet = nullptr;
  }
  if (packet) {
    std::lock_guard<std::mutex> guard(lock_);
    spare_.push_back(packet);
  }
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) throw FFMpegException("Video encoding failed");
  if (!frame && ost_.PassLogFile && enc->stats_out && !ost_.PassStatsWritten) {
    fprintf(ost_.PassLogFile.get(), "%s", enc->stats_out);
    ost_.PassStatsWritten = true;
  }
}
