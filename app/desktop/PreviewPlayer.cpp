#include "app/desktop/PreviewPlayer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/desktop/BlackBorders.h"
#include "app/desktop/TimeTexts.h"
#include "engine/probe/AVProbe.h"

namespace {

// The box the pictures shown while dragging are scaled into, and how many
// such pictures are kept.
constexpr int kQuickWidth = 640;
constexpr int kQuickHeight = 360;
constexpr size_t kQuickPictures = 64;
constexpr size_t kPrefetched = 48;

QImage ImageOf(const TBitmap& picture) {
  if (picture.Empty()) return {};
  return QImage(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(), QImage::Format_BGR888)
      .copy();
}

TPreviewFile Describe(TAVProbe& probe, const QString& fileName) {
  TPreviewFile file;
  file.FileName = fileName;
  file.Opened = true;
  TFormatInfo format;
  probe.GetFormatInfo(format);
  file.DurationUs = format.Duration > 0 && format.Duration != AV_NOPTS_VALUE ? format.Duration : 0;
  file.VideoStreams = probe.VideoStreamCount();
  file.FormatName = QString::fromStdString(probe.GetFormatName());
  const QString name = file.FormatName.toLower();
  file.StillPicture = name == "image2" || name == "image2pipe" || (name.size() > 5 && name.endsWith("_pipe"));
  file.InfoText = QString::fromStdString(probe.GetInfoText());
  if (file.VideoStreams > 0) {
    TVideoStreamInfo video;
    probe.GetVideoStreamInfo(probe.FirstVideoStream(), video);
    if (video.Width > 0 && video.Height > 0) file.VideoSize = QSize(video.Width, video.Height);
  }
  return file;
}

}  // namespace

// The worker thread and its request slots. Each slot holds at most one
// request; a newer one replaces it. The worker takes them in this order: the
// open (or close) of a file, the newest picture, the exact picture that
// follows a picture shown while dragging, a close after it, a border
// detection, a size probe.
class TPreviewPlayer::TWorker {
public:
  explicit TWorker(TPreviewPlayer* owner)
      : owner_(owner), thread_([this] { Run(); }), quickThread_([this] { RunQuick(); }) {}
  ~TWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    quickWake_.notify_one();
    thread_.join();
    quickThread_.join();
  }

  struct TOpen {
    quint64 Load;
    QString FileName;  // empty: close
  };
  struct TPicture {
    quint64 Load;
    quint64 Serial;
    int64_t TimeUs;
    bool AtEnd;
    bool Quick = false;  // dragging: the key frame's picture too
  };
  struct TDetect {
    quint64 Load;
    int Frames;
  };

  void PostOpen(const TOpen& open) {
    Post([&] {
      open_ = open;
      picture_.reset();
      quick_.reset();
      detect_.reset();
      closeAfter_ = false;
    });
  }
  // A position asked while dragging goes to both threads: the quick one
  // shows its key frame, the other decodes the exact picture.
  void PostPicture(const TPicture& picture) {
    Post([&] {
      picture_ = picture;
      picture_->Quick = false;
      if (picture.Quick) quick_ = picture;
    });
    if (picture.Quick) quickWake_.notify_one();
  }
  void PostClose() {
    Post([&] { closeAfter_ = true; });
  }
  void PostDetect(const TDetect& detect) {
    Post([&] { detect_ = detect; });
  }
  void PostSizes(const QStringList& files) {
    Post([&] { sizes_ = files; });
  }

private:
  template <typename Change>
  void Post(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    wake_.notify_one();
  }

  void Run() {
    for (;;) {
      std::optional<TOpen> open;
      std::optional<TPicture> picture;
      std::optional<TDetect> detect;
      std::optional<QStringList> sizes;
      bool close = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || open_ || picture_ || closeAfter_ || detect_ || sizes_; });
        if (quit_) break;
        if (open_) {
          open.swap(open_);
        } else if (picture_) {
          picture.swap(picture_);
        } else if (closeAfter_) {
          close = true;
          closeAfter_ = false;
        } else if (detect_) {
          detect.swap(detect_);
        } else {
          sizes.swap(sizes_);
        }
      }
      if (open) Open(*open);
      if (picture) Decode(*picture);
      if (close) probe_.CloseFile();
      if (detect) Detect(*detect);
      if (sizes) ProbeSizes(*sizes);
    }
    StopScan();
  }

  // The key frames of the file, from the container's index, else from a
  // scan on a thread of its own (its result is taken up by the next
  // picture).
  void FindKeyFrames(const QString& fileName) {
    const int stream = probe_.FirstVideoStream();
    if (stream < 0) return;
    std::vector<int64_t> indexed;
    if (probe_.KeyFrameIndexComplete()) indexed = probe_.IndexedKeyFrames(stream);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quickFile_ = TQuickFile{load_, fileName, indexed};
      quickFileChanged_ = true;
    }
    stopScan_ = false;
    scan_ = std::thread([this, load = load_, stream, indexed, name = fileName.toStdString()] {
      KeyFrameThread(load, stream, indexed, name);
    });
  }

  // The key-frame thread, at the lowest priority: lists the key frames when
  // the container's index does not, then decodes the pictures shown while
  // dragging ahead of time (up to kPrefetched of them, spread over the file).
  void KeyFrameThread(quint64 load, int stream, std::vector<int64_t> times, const std::string& name) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    try {
      TAVProbe probe;
      probe.SetDecoderThreads(1);
      if (!probe.OpenFile(name, "")) return;
      if (times.empty()) {
        if (!probe.ScanKeyFrames(stream, times, [this] { return stopScan_.load(); })) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (quickFile_ && quickFile_->Load == load) {
          quickFile_->Keys = times;
          quickFileChanged_ = true;
        }
      }
      const size_t count = std::min(times.size(), kPrefetched);
      for (size_t k = 0; k < count && !stopScan_; ++k) {
        const size_t i = count == times.size() ? k : k * (times.size() - 1) / std::max<size_t>(count - 1, 1);
        // Halfway to the next key frame: a seek lands on this one whether
        // the index holds decoding or presentation times.
        const int64_t next = i + 1 < times.size() ? times[i + 1] : times[i] + 2000000;
        int64_t shownUs = 0;
        const QImage image = ImageOf(probe.DecodeKeyFrame(stream, times[i] + (next - times[i]) / 2,
                                                          kQuickWidth, kQuickHeight, shownUs));
        if (image.isNull()) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        prefetched_.push_back({load, times[i], image});
      }
    } catch (const std::exception&) {
    }
  }

  void StopScan() {
    stopScan_ = true;
    if (scan_.joinable()) scan_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    prefetched_.clear();
  }

  // The quick thread: answers each position asked while dragging with its
  // key frame's picture, from the cache or from a probe of its own (so that
  // the exact reader keeps its place and never waits for it).
  void RunQuick() {
    for (;;) {
      TPicture request;
      std::optional<TQuickFile> file;
      std::vector<TPrefetched> pictures;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        quickWake_.wait(lock, [this] { return quit_ || quick_; });
        if (quit_) return;
        request = *quick_;
        quick_.reset();
        if (quickFile_ && quickFile_->Load == request.Load &&
            (quickFileChanged_ || request.Load != quickLoad_)) {
          file = quickFile_;
          quickFileChanged_ = false;
        }
        pictures.swap(prefetched_);
      }
      if (file) {
        if (file->Load != quickLoad_) {
          quickProbe_.CloseFile();
          quickPictures_.clear();
          quickOrder_.clear();
          quickLoad_ = file->Load;
          quickName_ = file->FileName;
        }
        keyTimes_ = std::move(file->Keys);
      }
      if (request.Load != quickLoad_) continue;  // the file is not open yet
      for (TPrefetched& picture : pictures)
        if (picture.Load == quickLoad_) KeepQuick(picture.Key, std::move(picture.Image));
      ShowQuick(request);
    }
  }

  void KeepQuick(int64_t key, QImage image) {
    if (!quickPictures_.emplace(key, std::move(image)).second) return;
    quickOrder_.push_back(key);
    if (quickOrder_.size() > kQuickPictures) {
      quickPictures_.erase(quickOrder_.front());
      quickOrder_.pop_front();
    }
  }

  // The key frame at or before the time (the first one before all), -1
  // when the key frames are not known.
  int64_t KeyFrameAt(int64_t timeUs) const {
    if (keyTimes_.empty()) return -1;
    auto after = std::upper_bound(keyTimes_.begin(), keyTimes_.end(), timeUs);
    return after == keyTimes_.begin() ? *after : *(after - 1);
  }

  // Answers a position asked while dragging with its key frame's picture;
  // false when there is none to show (the exact picture then answers).
  bool ShowQuick(const TPicture& request) {
    if (request.AtEnd) return false;
    const int64_t key = KeyFrameAt(request.TimeUs);
    QImage image;
    if (const auto cached = quickPictures_.find(key); key >= 0 && cached != quickPictures_.end()) {
      image = cached->second;
    } else {
      int64_t shownUs = AV_NOPTS_VALUE;
      try {
        if (!quickProbe_.Context() && !quickProbe_.OpenFile(quickName_.toStdString(), "")) return false;
        const int stream = quickProbe_.FirstVideoStream();
        if (stream < 0) return false;
        image =
            ImageOf(quickProbe_.DecodeKeyFrame(stream, request.TimeUs, kQuickWidth, kQuickHeight, shownUs));
      } catch (const std::exception&) {
        return false;
      }
      if (image.isNull()) return false;
      // Kept under its key frame only when it is that one (a position just
      // before a key frame's own time may show the key frame before it).
      if (key >= 0 && shownUs >= key) KeepQuick(key, image);
    }
    TPreviewPlayer* owner = owner_;
    QMetaObject::invokeMethod(
        owner_,
        [owner, request, image] {
          owner->OnPicture(request.Load, request.Serial, request.TimeUs, image, false, false);
        },
        Qt::QueuedConnection);
    return true;
  }

  void Open(const TOpen& request) {
    StopScan();
    load_ = request.Load;
    probe_.CloseFile();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quickFile_.reset();
    }
    if (request.FileName.isEmpty()) return;
    TPreviewFile file;
    file.FileName = request.FileName;
    try {
      if (probe_.OpenFile(request.FileName.toStdString(), "")) {
        file = Describe(probe_, request.FileName);
        if (!file.StillPicture) FindKeyFrames(request.FileName);
      } else
        file.Error = QString::fromStdString(probe_.LastError());
    } catch (const std::exception& failure) {
      file.Error = QString::fromUtf8(failure.what());
    }
    TPreviewPlayer* owner = owner_;
    const quint64 load = request.Load;
    QMetaObject::invokeMethod(
        owner_, [owner, load, file] { owner->OnOpened(load, file); }, Qt::QueuedConnection);
  }

  void Decode(const TPicture& request) {
    QImage image;
    const bool noFile = request.Load != load_ || !probe_.Context();
    bool interrupted = false;
    if (!noFile) {
      const int stream = probe_.FirstVideoStream();
      try {
        if (stream >= 0) {
          int64_t time = request.TimeUs;
          if (request.AtEnd) {
            TFormatInfo format;
            probe_.GetFormatInfo(format);
            time = format.Duration;
          }
          probe_.SeekTo(stream, time);
          // A newer position, or another file, makes this picture pointless.
          probe_.SetInterrupt([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return quit_ || open_.has_value() || picture_.has_value();
          });
          const TBitmap& decoded = probe_.DecodeFrame(stream);
          probe_.SetInterrupt(nullptr);
          interrupted = probe_.Interrupted();
          if (!interrupted) image = ImageOf(decoded);
        }
      } catch (const std::exception&) {
        probe_.SetInterrupt(nullptr);
        image = QImage();  // reported as a missing picture
      }
    }
    // The newer request answers instead.
    if (interrupted) return;
    TPreviewPlayer* owner = owner_;
    QMetaObject::invokeMethod(
        owner_,
        [owner, request, image, noFile] {
          owner->OnPicture(request.Load, request.Serial, request.TimeUs, image, noFile, true);
        },
        Qt::QueuedConnection);
  }

  void Detect(const TDetect& request) {
    QVector<QMargins> found;
    const int stream = probe_.FirstVideoStream();
    if (request.Load == load_ && probe_.Context() && stream >= 0) {
      TFormatInfo format;
      probe_.GetFormatInfo(format);
      const int64_t duration = format.Duration > 0 && format.Duration != AV_NOPTS_VALUE ? format.Duration : 0;
      for (int k = 1; k <= request.Frames; ++k) {
        try {
          probe_.SeekTo(stream, duration * k / (request.Frames + 1));
          if (const auto borders = FindBlackBorders(ImageOf(probe_.DecodeFrame(stream)))) found << *borders;
        } catch (const std::exception&) {
        }
      }
    }
    const TAgreedBorders agreed = AgreeBorders(found);
    TPreviewPlayer* owner = owner_;
    const quint64 load = request.Load;
    QMetaObject::invokeMethod(
        owner_,
        [owner, load, agreed] {
          if (load == owner->load_)
            emit owner->BordersDetected(agreed.Borders, agreed.Top, agreed.Bottom, agreed.Left, agreed.Right);
        },
        Qt::QueuedConnection);
  }

  void ProbeSizes(const QStringList& files) {
    QVector<QSize> sizes;
    for (const QString& name : files) {
      QSize size;
      try {
        TAVProbe probe;
        if (probe.OpenFile(name.toStdString(), "") && probe.VideoStreamCount() > 0) {
          TVideoStreamInfo video;
          probe.GetVideoStreamInfo(probe.FirstVideoStream(), video);
          if (video.Width > 0 && video.Height > 0) size = QSize(video.Width, video.Height);
        }
      } catch (const std::exception&) {
      }
      sizes << size;
    }
    TPreviewPlayer* owner = owner_;
    QMetaObject::invokeMethod(
        owner_, [owner, files, sizes] { emit owner->VideoSizesProbed(files, sizes); }, Qt::QueuedConnection);
  }

  TPreviewPlayer* owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::optional<TOpen> open_;
  std::optional<TPicture> picture_;
  bool closeAfter_ = false;
  std::optional<TDetect> detect_;
  std::optional<QStringList> sizes_;
  // What the quick thread is to show, under mutex_: the newest position, and
  // the file loaded with its key frames (changed: taken up by the next
  // position).
  std::condition_variable quickWake_;
  std::optional<TPicture> quick_;
  struct TQuickFile {
    quint64 Load;
    QString FileName;
    std::vector<int64_t> Keys;
  };
  std::optional<TQuickFile> quickFile_;
  bool quickFileChanged_ = false;
  struct TPrefetched {
    quint64 Load;
    int64_t Key;
    QImage Image;
  };
  std::vector<TPrefetched> prefetched_;
  // The worker thread's own.
  TAVProbe probe_;
  quint64 load_ = 0;
  std::atomic<bool> stopScan_{false};
  std::thread scan_;
  // The quick thread's own.
  TAVProbe quickProbe_;  // opened when first needed
  quint64 quickLoad_ = 0;
  QString quickName_;
  std::vector<int64_t> keyTimes_;
  std::map<int64_t, QImage> quickPictures_;  // by key frame
  std::deque<int64_t> quickOrder_;           // oldest first
  std::thread thread_;                       // last: start once the members above exist
  std::thread quickThread_;
};

TPreviewPlayer::TPreviewPlayer(TPreviewTimerRule rule, QObject* parent)
    : QObject(parent), rule_(rule), worker_(std::make_unique<TWorker>(this)) {
  timer_.setInterval(kTimerIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TPreviewPlayer::Tick);
}

TPreviewPlayer::~TPreviewPlayer() {
  timer_.stop();
  worker_.reset();
}

void TPreviewPlayer::LoadPreview(const QString& fileName) {
  ++load_;
  loading_ = true;
  closed_ = false;
  loggedNoPicture_ = false;
  file_ = TPreviewFile{};
  file_.FileName = fileName;
  frame_ = QImage();
  requestedUs_ = shownUs_ = -1;
  worker_->PostOpen({load_, fileName});
  // The first picture, decoded as soon as the file is open.
  ++requestSerial_;
  requestedUs_ = 0;
  worker_->PostPicture({load_, requestSerial_, 0, false});
  trackUpdating_ = true;
  track_ = TPreviewTrack{};
  position_ = 0;
  emit TrackChanged(track_);
  trackUpdating_ = false;
}

void TPreviewPlayer::LoadPreview(TAVProbe& probe) {
  LoadPreview(QString::fromStdString(probe.GetFileName()));
}

void TPreviewPlayer::Close() {
  if (closed_) return;
  closed_ = true;
  worker_->PostClose();
}

void TPreviewPlayer::OnOpened(quint64 load, const TPreviewFile& file) {
  if (load != load_) return;
  loading_ = false;
  file_ = file;
  if (!file_.Opened) {
    closed_ = true;
    answeredSerial_ = requestSerial_;
    emit LogLine(QCoreApplication::translate("TPreviewPlayer", "Preview: %1").arg(file_.Error));
  } else if (!file_.HasVideo()) {
    loggedNoPicture_ = true;
    emit LogLine(QCoreApplication::translate("TPreviewPlayer",
                                             "Preview: %1 has no video stream; there is no picture to show.")
                     .arg(file_.FileName));
  }
  trackUpdating_ = true;
  track_ = SetupPreviewTrack(file_.DurationUs, trackWidth_, file_.StillPicture);
  position_ = 0;
  emit TrackChanged(track_);
  emit PositionChanged(position_);
  trackUpdating_ = false;
  emit Loaded(file_);
  if (!file_.HasVideo()) return;
  // The first picture is on its way; at the end of a track without length
  // (a still picture) the main window's preview stops after it.
  if (rule_ == TPreviewTimerRule::MainWindow && position_ == track_.Maximum) {
    Close();
    SetStopped(true);
    return;
  }
  emit TimeChanged(FormatSeconds(track_.TimeOf(position_)));
}

void TPreviewPlayer::OnPicture(quint64 load, quint64 serial, int64_t timeUs, const QImage& picture,
                               bool noFile, bool exact) {
  if (load != load_) return;
  if (!exact) {
    // A key frame while dragging: shown unless a newer picture already is.
    if (picture.isNull() || serial < shownSerial_ || (serial == shownSerial_ && shownExact_)) return;
    shownSerial_ = serial;
    shownExact_ = false;
    frame_ = picture;
    emit FrameShown(frame_);
    return;
  }
  answeredSerial_ = serial;
  if (picture.isNull()) {
    if (!noFile && !loggedNoPicture_) {
      loggedNoPicture_ = true;
      emit LogLine(
          QCoreApplication::translate("TPreviewPlayer", "Preview: no picture could be decoded from %1.")
              .arg(file_.FileName));
    }
    return;
  }
  shownUs_ = timeUs;
  shownSerial_ = serial;
  shownExact_ = true;
  frame_ = picture;
  emit FrameShown(frame_);
}

void TPreviewPlayer::RequestPicture(bool atEnd, bool closeAfter) {
  ++requestSerial_;
  requestedUs_ = track_.TimeOf(position_);
  worker_->PostPicture({load_, requestSerial_, requestedUs_, atEnd, dragging_ && !atEnd});
  if (closeAfter) Close();
}

void TPreviewPlayer::SetPosition(int position) {
  position = std::clamp(position, track_.Minimum, std::max(track_.Minimum, track_.Maximum));
  if (position == position_) return;
  position_ = position;
  emit PositionChanged(position_);
  if (track_.Movable()) ShowPreviewFrame();
}

void TPreviewPlayer::ShowPreviewFrame() {
  if (trackUpdating_ || loading_) return;
  if (HasFile() && file_.HasVideo()) {
    if (position_ == track_.Maximum) {
      const bool mainWindow = rule_ == TPreviewTimerRule::MainWindow;
      RequestPicture(true, mainWindow);
      if (mainWindow) {
        // The end of the file: the main window's preview stops there and
        // keeps the time label as it was.
        SetStopped(true);
        return;
      }
    } else {
      RequestPicture(false, false);
    }
  }
  emit TimeChanged(FormatSeconds(track_.TimeOf(position_)));
}

void TPreviewPlayer::SetStopped(bool stopped) {
  if (stopped_ == stopped) return;
  stopped_ = stopped;
  emit StateChanged();
}

void TPreviewPlayer::SetPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  emit StateChanged();
}

void TPreviewPlayer::SetTimerActive(bool active) {
  if (active == timer_.isActive()) return;
  if (active)
    timer_.start();
  else
    timer_.stop();
  emit StateChanged();
}

void TPreviewPlayer::Tick() {
  if (rule_ == TPreviewTimerRule::MainWindow) {
    if (stopped_ || paused_) {
      if (stopped_) SetPosition(0);
      return;
    }
    if (!track_.Movable()) return;
    SetPosition(MainTimerAdvance(track_, position_, file_.DurationUs));
    return;
  }
  if (position_ == track_.Maximum) {
    SetPosition(0);
    SetStopped(true);
    SetTimerActive(false);
    return;
  }
  if (stopped_) {
    SetTimerActive(false);
    return;
  }
  if (!track_.Movable()) return;
  const auto [first, second] = DialogTimerAdvance(track_, position_, file_.DurationUs);
  SetPosition(first);
  SetPosition(second);
}

void TPreviewPlayer::DetectBorders(int frames) {
  worker_->PostDetect({load_, std::max(frames, 1)});
}

void TPreviewPlayer::ProbeVideoSizes(const QStringList& files) {
  worker_->PostSizes(files);
}
