#include "app/desktop/PreviewPlayer.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "app/desktop/BlackBorders.h"
#include "app/desktop/TimeTexts.h"
#include "engine/probe/AVProbe.h"

namespace {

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
// open (or close) of a file, the newest picture, a close after it, a border
// detection, a size probe.
class TPreviewPlayer::TWorker {
public:
  explicit TWorker(TPreviewPlayer* owner) : owner_(owner), thread_([this] { Run(); }) {}
  ~TWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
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
  };
  struct TDetect {
    quint64 Load;
    int Frames;
  };

  void PostOpen(const TOpen& open) {
    Post([&] {
      open_ = open;
      picture_.reset();
      detect_.reset();
      closeAfter_ = false;
    });
  }
  void PostPicture(const TPicture& picture) {
    Post([&] { picture_ = picture; });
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
        if (quit_) return;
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
  }

  void Open(const TOpen& request) {
    load_ = request.Load;
    probe_.CloseFile();
    if (request.FileName.isEmpty()) return;
    TPreviewFile file;
    file.FileName = request.FileName;
    try {
      if (probe_.OpenFile(request.FileName.toStdString(), ""))
        file = Describe(probe_, request.FileName);
      else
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
          image = ImageOf(probe_.DecodeFrame(stream));
        }
      } catch (const std::exception&) {
        image = QImage();  // reported as a missing picture
      }
    }
    TPreviewPlayer* owner = owner_;
    QMetaObject::invokeMethod(
        owner_,
        [owner, request, image, noFile] {
          owner->OnPicture(request.Load, request.Serial, request.TimeUs, image, noFile);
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
  // The worker thread's own.
  TAVProbe probe_;
  quint64 load_ = 0;
  std::thread thread_;  // last: starts once the members above exist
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
                               bool noFile) {
  if (load != load_) return;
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
  frame_ = picture;
  emit FrameShown(frame_);
}

void TPreviewPlayer::RequestPicture(bool atEnd, bool closeAfter) {
  ++requestSerial_;
  requestedUs_ = track_.TimeOf(position_);
  worker_->PostPicture({load_, requestSerial_, requestedUs_, atEnd});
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
