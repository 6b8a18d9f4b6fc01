// The video output path: a decoded picture through the source's own
// corrections and the filter graph to every video output, the custom hook,
// video sync (drop and duplicate) and encoding. Shaping the picture into the
// encoder's is PicturePreparation.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/binding/ScalerGuard.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/VideoPipeline.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

int64_t RoundHalfEven(double value) {
  return static_cast<int64_t>(std::nearbyint(value));
}

void CopyRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int rowBytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + static_cast<ptrdiff_t>(y) * toStride, from + static_cast<ptrdiff_t>(y) * fromStride,
                static_cast<size_t>(rowBytes));
}

// What the later steps read of a picture besides its pixels.
void CopyPictureProperties(AVFrame* to, const AVFrame* from) {
  to->pts = from->pts;
  to->best_effort_timestamp = from->best_effort_timestamp;
  to->sample_aspect_ratio = from->sample_aspect_ratio;
  to->interlaced_frame = from->interlaced_frame;
  to->top_field_first = from->top_field_first;
  to->quality = from->quality;
  to->pict_type = from->pict_type;
  to->key_frame = from->key_frame;
  to->color_range = from->color_range;
  to->color_primaries = from->color_primaries;
  to->color_trc = from->color_trc;
  to->colorspace = from->colorspace;
  to->chroma_location = from->chroma_location;
}

}  // namespace

void TCustomFFmpeg::OutputDecodedPicture(TInputStreamState& ist, int istIndex, AVFrame* picture) {
  if (picture && ist.DeinterlaceMode == 2 && picture->interlaced_frame) ist.InterlacedSeen = true;
  const bool deinterlace = ist.DeinterlaceMode == 1 || (ist.DeinterlaceMode == 2 && ist.InterlacedSeen);
  const bool sourceGraph = ist.Rotation != 0 || ist.ToneMap || deinterlace;
  if (sourceGraph && !ist.SourceGraphFailed) {
    // A deinterlacer looks one picture ahead: what comes out is the picture
    // before, at its own time. At the end the graph hands out the last.
    auto serveGraphPictures = [&] {
      AVFrame* corrected = ist.SourceGraphPicture.get();
      const AVRational timeBase = FF.av_buffersink_get_time_base(ist.SourceGraphSink);
      while (FF.av_buffersink_get_frame(ist.SourceGraphSink, corrected) >= 0) {
        if (corrected->pts != AV_NOPTS_VALUE)
          ist.Pts = FF.av_rescale_q(corrected->pts, timeBase, kMicroseconds);
        FilterAndServe(ist, istIndex, PrepareVideoFrame(ist, corrected));
        FF.av_frame_unref(corrected);
      }
    };
    auto endOfPictures = [&] {
      return ist.SourceGraph && FF.av_buffersrc_add_frame_flags(ist.SourceGraphSource, nullptr, 0) >= 0;
    };
    bool fed = false;
    if (!picture) {
      fed = endOfPictures();
    } else {
      if (!ist.SourceGraph || picture->width != ist.SourceGraphWidth ||
          picture->height != ist.SourceGraphHeight || picture->format != ist.SourceGraphFormat ||
          deinterlace != ist.SourceGraphDeinterlaces) {
        // Pictures still in a graph of the old shape go out first.
        const int64_t pts = ist.Pts;
        if (endOfPictures()) serveGraphPictures();
        ist.Pts = pts;
        CreateSourceGraph(ist, picture, deinterlace);
      }
      if (ist.SourceGraph) {
        picture->pts = ist.Pts;
        fed =
            FF.av_buffersrc_add_frame_flags(ist.SourceGraphSource, picture, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
      }
    }
    if (fed) {
      serveGraphPictures();
      if (picture) return;
    } else if (picture || ist.SourceGraph) {
      // Pictures pass as decoded from here on.
      Log(0, "%s failed.",
          deinterlace   ? "Deinterlacing"
          : ist.ToneMap ? "Tone mapping"
                        : "Turning the picture");
      ist.SourceGraphFailed = true;
      ist.SourceGraph.reset();
      ist.SourceGraphSource = ist.SourceGraphSink = nullptr;
    }
  }
  if (picture) {
    FilterAndServe(ist, istIndex, PrepareVideoFrame(ist, picture));
    return;
  }
  // End of stream: what the filter graph still holds.
  if (UseFilters && ist.FilterGraph && FeedFilterGraph(ist, nullptr) == 0) {
    AVFrame* filtered = nullptr;
    while (PullFilteredPicture(ist, filtered, ist.Pts) == 1) ServeVideoOutputs(ist, istIndex, filtered);
    FF.av_frame_unref(ist.FilteredPicture.get());
  }
}

void TCustomFFmpeg::FilterAndServe(TInputStreamState& ist, int istIndex, AVFrame* picture) {
  if (StartTime != 0 && ist.Pts < StartTime) return;
  picture = BurnSubtitles(ist, picture);
  if (!UseFilters || !ist.FilterGraph) {
    ServeVideoOutputs(ist, istIndex, picture);
    return;
  }
  if (FeedFilterGraph(ist, picture) < 0) {
    const std::string message = "Error while feeding the filter graph";
    if (ExitOnError) throw FFMpegException(message);
    Log(0, "%s", message.c_str());
    return;
  }
  // Every picture the graph has ready goes out, each at its own time.
  AVFrame* filtered = picture;
  while (PullFilteredPicture(ist, filtered, ist.Pts) == 1) ServeVideoOutputs(ist, istIndex, filtered);
  FF.av_frame_unref(ist.FilteredPicture.get());
}

void TCustomFFmpeg::ServeVideoOutputs(TInputStreamState& ist, int istIndex, AVFrame* picture) {
  for (TOutputStreamState& ost : runTables_->OutputStreams) {
    if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
    if (ost.Encoder->codec_type != AVMEDIA_TYPE_VIDEO) throw FFMpegException("invalid codec_type");
    AVFormatContext* os = OutputFiles[ost.FileIndex];
    int frameSize = 0;
    OutputVideo(os, ost, ist, picture, frameSize);
    if (!VStatsFileName.empty() && frameSize != 0) WriteVideoStats(os, ost, frameSize);
  }
}

AVFrame* TCustomFFmpeg::PrepareVideoFrame(TInputStreamState& ist, AVFrame* picture) {
  ++HookFrameCount;
  const int64_t pts = ist.Pts;

  // Whether the plug-in chain runs for this picture: the before-hook
  // handler decides, else the hook time ranges.
  if (!CustomHookHandler && UsingVHook) {
    if (BeforeHookHandler) {
      try {
        BeforeHookHandler(*this, pts, HookAction);
      } catch (const std::exception& e) {
        Log(0, "Error occurs OnBeforeHook: %s", e.what());
        HookAction = haStop;
      } catch (...) {
        Log(0, "Error occurs OnBeforeHook: %s", "unknown exception");
        HookAction = haStop;
      }
      if (HookAction == haStop) UsingVHook = false;
    } else if (!HookRanges.empty()) {
      HookAction = haIgnore;
      const int last = static_cast<int>(HookRanges.size()) - 1;
      if (HookRangeIndex < 0 || HookRangeIndex > last) HookRangeIndex = 0;
      for (int i = HookRangeIndex; i <= last; ++i) {
        const THookRange& range = HookRanges[i];
        if (range.Start <= pts && pts <= range.End) {
          HookRangeIndex = i;
          HookAction = haContinue;
          break;
        }
        if (i == last && range.End < pts) {
          HookAction = haStop;
          UsingVHook = false;
        }
      }
    }
  }

  const bool customHook = static_cast<bool>(CustomHookHandler);
  const bool pluginChain = !customHook && UsingVHook && HookAction == haContinue;
  if (!customHook && !pluginChain) return picture;
  if (customHook && CustomHookOnlyLooks) {
    // A handler that only looks gets the first picture and then at most one
    // per interval, and no private copy: the picture is not changed.
    const int64_t now = FF.av_gettime_relative();
    int64_t& last = runTables_->LastCustomHookUs;
    if (last != AV_NOPTS_VALUE && now - last < CustomHookIntervalUs) return picture;
    last = now;
    RunCustomHook(picture, pts);
    return picture;
  }

  // The hooks paint on a private copy: the decoder may still read the
  // decoded picture as a reference for the next ones.
  AVFrame* work = HookCopy(picture);
  if (!work) {
    Log(0, "hook buf malloc error.");
    return picture;
  }
  if (customHook) {
    RunCustomHook(work, pts);
  } else {
    FrameHookPicture hooked{};
    for (int p = 0; p < 4; ++p) {
      hooked.data[p] = work->data[p];
      hooked.linesize[p] = work->linesize[p];
    }
    ProcessFrameHooks(FrameHooks, &hooked, work->format, work->width, work->height, pts);
  }
  return work;
}

AVFrame* TCustomFFmpeg::HookCopy(const AVFrame* picture) {
  // A copy of that shape that no encoder or filter still holds, else a new
  // one for the pool.
  AVFrame* copy = nullptr;
  for (FramePtr& candidate : HookPictures) {
    if (candidate->width == picture->width && candidate->height == picture->height &&
        candidate->format == picture->format && FF.av_frame_is_writable(candidate.get())) {
      copy = candidate.get();
      break;
    }
  }
  if (!copy) {
    std::erase_if(HookPictures, [picture](const FramePtr& candidate) {
      return candidate->width != picture->width || candidate->height != picture->height ||
             candidate->format != picture->format;
    });
    FramePtr made(FF.av_frame_alloc());
    if (!made) return nullptr;
    made->format = picture->format;
    made->width = picture->width;
    made->height = picture->height;
    if (FF.av_frame_get_buffer(made.get(), 0) < 0) return nullptr;
    HookPictures.push_back(std::move(made));
    copy = HookPictures.back().get();
  }
  FF.av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(picture->data), picture->linesize,
                   static_cast<AVPixelFormat>(picture->format), picture->width, picture->height);
  CopyPictureProperties(copy, picture);
  return copy;
}

bool TCustomFFmpeg::RunCustomHook(AVFrame* picture, int64_t pts) {
  const int width = picture->width;
  const int height = picture->height;
  const AVPixelFormat format = static_cast<AVPixelFormat>(picture->format);
  if (HookBitmap.Width() != width || HookBitmap.Height() != height) HookBitmap.SetSize(width, height);
  uint8_t* rows[4] = {HookBitmap.Bits(), nullptr, nullptr, nullptr};
  int strides[4] = {HookBitmap.Stride(), 0, 0, 0};

  bool stop = false;
  bool update = false;
  if (format == AV_PIX_FMT_BGR24) {
    CopyRows(picture->data[0], picture->linesize[0], rows[0], strides[0], width * 3, height);
  } else {
    if (!ScalablePixelFormat(format, true) || !UsablePictureSize(width, height))
      ToRgbContext.reset();
    else
      ToRgbContext.reset(FF.sws_getCachedContext(ToRgbContext.release(), width, height, format, width, height,
                                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!ToRgbContext) {
      Log(0, "Cannot initialize the toRGB conversion context");
      stop = true;
    } else {
      FF.sws_scale(ToRgbContext.get(), picture->data, picture->linesize, 0, height, rows, strides);
    }
  }

  if (!stop) {
    update = true;
    try {
      CustomHookHandler(*this, HookBitmap, HookFrameCount, pts, update, stop);
    } catch (const std::exception& e) {
      Log(0, "Error occurs OnCustomHook: %s", e.what());
      update = false;
    } catch (...) {
      Log(0, "Error occurs OnCustomHook: %s", "unknown exception");
      update = false;
    }
    // A bitmap the handler gave another size cannot go back into the picture,
    // nor anything into a picture the handler was only shown.
    if (HookBitmap.Width() != width || HookBitmap.Height() != height || CustomHookOnlyLooks) update = false;
  }

  if (update) {
    rows[0] = HookBitmap.Bits();
    strides[0] = HookBitmap.Stride();
    if (format == AV_PIX_FMT_BGR24) {
      CopyRows(rows[0], strides[0], picture->data[0], picture->linesize[0], width * 3, height);
    } else {
      if (!ScalablePixelFormat(format, false))
        FromRgbContext.reset();
      else
        FromRgbContext.reset(FF.sws_getCachedContext(FromRgbContext.release(), width, height,
                                                     AV_PIX_FMT_BGR24, width, height, format, SWS_BICUBIC,
                                                     nullptr, nullptr, nullptr));
      if (!FromRgbContext) {
        Log(0, "Cannot initialize the fromRGB conversion context");
        stop = true;
      } else {
        FF.sws_scale(FromRgbContext.get(), rows, strides, 0, height, picture->data, picture->linesize);
      }
    }
  }

  if (stop) {
    // No more pictures for the hook in this session.
    CustomHookHandler = nullptr;
    HookAction = haStop;
    UsingVHook = false;
  }
  return update;
}

void TCustomFFmpeg::OutputVideo(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist,
                                AVFrame* picture, int& frameSize) {
  AVCodecContext* enc = ost.Encoder;
  frameSize = 0;
  int64_t frames = 1;
  const double timeBase = RationalToReal(enc->time_base);
  if (timeBase <= 0) return;
  // Pictures past the frame limit (still coming out of the decoder at the
  // end) are neither written nor counted as drops or duplicates.
  const int64_t room = static_cast<int64_t>(MaxFrames[0]) - ost.FrameNumber;
  if (room <= 0) return;
  // Pictures of a part of the video are judged by their own time, with a
  // quarter of a tick for the rounding of times between time bases.
  const double pictureSlackUs = timeBase * 1e6 / 4;
  if (VideoFromUs != INT64_MIN &&
      SyncInputSeconds(ost) * 1e6 < static_cast<double>(VideoFromUs) - pictureSlackUs)
    return;
  if (VideoSyncMethod > 0 || (VideoSyncMethod < 0 && timeBase > 0.001)) {
    const double vdelta = SyncInputSeconds(ost) / timeBase - static_cast<double>(ost.SyncPosition);
    if (vdelta < -1.1)
      frames = 0;
    else if (VideoSyncMethod == 2)
      // The clock follows the input, but never back onto a tick already
      // written: the encoder takes one picture per tick.
      ost.SyncPosition = std::max(RoundHalfEven(SyncInputSeconds(ost) / timeBase), ost.SyncPosition);
    else if (vdelta > 1.1)
      frames = RoundHalfEven(vdelta);
    frames = std::min(frames, room);
  } else {
    // Pictures keep their own time; one that falls on a tick already
    // written takes the next, one more than a frame behind is left out.
    const double position = SyncInputSeconds(ost) / timeBase;
    const int64_t tick = RoundHalfEven(position);
    if (tick >= ost.SyncPosition)
      ost.SyncPosition = tick;
    else if (position < static_cast<double>(ost.SyncPosition) - 1.1)
      frames = 0;
  }
  if (VideoRecordingTime != INT64_MAX &&
      SyncInputSeconds(ost) * 1e6 >= static_cast<double>(VideoRecordingTime) - pictureSlackUs) {
    // The first picture of the video's end, judged by its own time as the
    // second part judges it: it and every later one are left out. The
    // output time it would have taken is where the second part goes on.
    const int64_t tick = frames > 0 ? ost.SyncPosition + frames - 1 : ost.SyncPosition;
    VideoEndedAtUs = FF.av_rescale_q(tick, enc->time_base, AVRational{1, AV_TIME_BASE});
    ost.VideoEnded = true;
    return;
  }
  if (RecordingTime != INT64_MAX && frames > 0) {
    // A picture on or past the end of the recording time is not written:
    // the main loop stops reading there, but the decoder still hands out
    // the pictures it holds.
    const int64_t endTick = RoundHalfEven(static_cast<double>(RecordingTime) / 1000000.0 / timeBase);
    frames = std::min(frames, endTick - ost.SyncPosition);
    if (frames <= 0) return;
  }
  if (frames == 0) {
    ++DropFrames;
    if (Verbose > 2) Log(1, "*** drop!");
    return;
  }
  if (frames > 1) {
    DupFrames += static_cast<int>(frames - 1);
    if (Verbose > 2) Log(1, "*** %d dup!", static_cast<int>(frames - 1));
  }

  // A picture the crop or pad cannot take is skipped, or ends the run with
  // ExitOnError; decided here, on the job's thread, for every way the
  // picture then takes.
  TPictureGeometry geometry;
  if (const char* failure = MeasurePicture(ost, picture, geometry)) {
    if (!geometry.Known) return;
    if (ExitOnError) throw FFMpegException(failure);
    Log(0, "%s", failure);
    return;
  }
  const AVCodecContext* videoOptions = CodecOptions[AVMEDIA_TYPE_VIDEO];
  const bool interlacedCoding = (enc->flags | (videoOptions ? videoOptions->flags : 0)) &
                                (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
  const int topFieldFirst = !interlacedCoding     ? -1
                            : TopFieldFirst == -1 ? picture->top_field_first
                                                  : TopFieldFirst;
  const int quality = static_cast<int>(std::nearbyint(SameQuality ? ist.Quality : ost.Record->Quality));

  if (TVideoPipeline* pipeline = runTables_->VideoPipeline.get()) {
    // The same copies as below are counted here; the pipeline's threads
    // prepare the picture once and encode each copy at its tick.
    const int64_t firstTick = ost.SyncPosition;
    int copies = 0;
    for (int64_t i = 0; i < frames && !StopRequested; ++i) {
      if (i > 0 && PauseGate) PauseGate();
      if (StopRequested) break;
      ++ost.SyncPosition;
      ++ost.FrameNumber;
      ++copies;
    }
    if (copies > 0 && !pipeline->Push(picture, geometry, firstTick, copies, quality, topFieldFirst)) {
      // The run stopped while the queue was full: the picture is not written.
      ost.SyncPosition = firstTick;
      ost.FrameNumber -= copies;
    }
    pipeline->WriteReady();
    return;
  }

  bool overlaysFailed = false;
  AVFrame* final;
  {
    TStageScope stage(runTables_->StageClock, rsPrepare);
    final = PreparePicture(ost, picture, geometry, ost.SyncPosition, topFieldFirst, overlaysFailed);
  }
  if (overlaysFailed) Log(0, "The overlays could not be laid over a picture.");
  for (int64_t i = 0; i < frames && !StopRequested; ++i) {
    if (i > 0 && PauseGate) PauseGate();
    if (StopRequested) break;
    final->pts = ost.SyncPosition;
    // A decoded picture's type would force the encoder's choice.
    if (MeThreshold == 0) final->pict_type = AV_PICTURE_TYPE_NONE;
    final->quality = quality;
    const int size = EncodeFrame(os, ost, final);
    if (size > 0) frameSize = size;
    ++ost.SyncPosition;
    ++ost.FrameNumber;
  }
  ReleasePreparedPicture(ost);
}
