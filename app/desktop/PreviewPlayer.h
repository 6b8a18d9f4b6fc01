#pragma once
// The preview player shared by the main window's "Fast preview" and the trim
// and crop dialogs: a track of the file's time, a timer that plays it as still
// frames, and a worker thread that opens the file and decodes the pictures.
//
// Threads: every member is called on the thread that owns the player (the
// user-interface thread) and every signal is emitted there. The worker owns a
// probe of its own (never the converter's): it opens the file and decodes the
// pictures asked for. Requests coalesce: a picture request replaces one the
// worker has not started, so only the newest asked position is decoded when
// the track bar is dragged, and the results come back through queued calls.
// A picture is shown only for the file loaded last.
//
// While the track bar is dragged (SetDragging), each position is first
// answered by a reduced picture of the key frame at or before it, from a
// small cache of such pictures when it holds that key frame; the worker then
// decodes the exact picture, and stops as soon as a newer position comes in
// (going on from where it stopped when the next position lies ahead). The
// key frames come from the container's index, or from a scan of the file on
// a thread of its own when the container keeps none. The cache belongs to
// the file loaded: a new file empties it.
#include <QImage>
#include <QMargins>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <cstdint>
#include <memory>

#include "app/desktop/PreviewTrack.h"

class TAVProbe;

// What opening a file told.
struct TPreviewFile {
  QString FileName;
  bool Opened = false;
  QString Error;           // why it did not open
  int64_t DurationUs = 0;  // 0 when unknown
  int VideoStreams = 0;
  bool StillPicture = false;  // "image2" and the "*_pipe" picture demuxers
  QString FormatName;
  QString InfoText;  // the probe's description of the file
  QSize VideoSize;   // the first video stream's picture size

  bool HasVideo() const { return Opened && VideoStreams > 0; }
};

// The timer rules differ: the main window plays one second per tick and
// closes the file at its end; the trim and crop dialogs move twice per tick
// and go back to the start at the end.
enum class TPreviewTimerRule { MainWindow, Dialog };

class TPreviewPlayer : public QObject {
  Q_OBJECT
public:
  static constexpr int kTimerIntervalMs = 500;

  explicit TPreviewPlayer(TPreviewTimerRule rule, QObject* parent = nullptr);
  ~TPreviewPlayer() override;

  // Makes fileName the preview's source: opened on the worker, then the track
  // is set up and the first picture shown (Loaded, TrackChanged, FrameShown).
  void LoadPreview(const QString& fileName);
  // The file another probe has open (the converter's, at Start): opened
  // again by the worker's own probe; the given probe is not touched after
  // this call.
  void LoadPreview(TAVProbe& probe);
  // Closes the file on the worker after any picture already asked for.
  void Close();
  // The track bar's width in pixels, for its tick frequency.
  void SetTrackWidth(int pixels) { trackWidth_ = pixels; }

  // The file of the last LoadPreview, once opened (or not): Loading() until
  // then.
  const TPreviewFile& File() const { return file_; }
  bool Loading() const { return loading_; }
  bool HasFile() const { return !loading_ && file_.Opened && !closed_; }

  const TPreviewTrack& Track() const { return track_; }
  int Position() const { return position_; }
  // A track position, clamped to the track; a change shows its picture when
  // the track can move (the track bar's change handler).
  void SetPosition(int position);
  // Asks for the picture at the position (at the maximum: the file's last
  // picture; the main window's rule then closes the file and stops).
  void ShowPreviewFrame();

  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  void SetStopped(bool stopped);
  void SetPaused(bool paused);
  bool TimerActive() const { return timer_.isActive(); }
  void SetTimerActive(bool active);
  // One timer tick by the player's rule (the timer calls it).
  void Tick();

  // The last picture shown, at its full size; null before the first.
  QImage Frame() const { return frame_; }
  // The position (microseconds) of the newest picture asked for and of the
  // picture shown last; -1 for none. Equal once the worker has caught up.
  int64_t RequestedTimeUs() const { return requestedUs_; }
  int64_t ShownTimeUs() const { return shownUs_; }
  // Whether a picture asked for has not come back yet.
  bool Busy() const { return answeredSerial_ != requestSerial_; }
  // Every request for a picture has a serial number, in order; the shown
  // picture answers ShownSerial() and is the exact picture at its time, or
  // the key frame shown while dragging (ShownExact() false).
  quint64 RequestSerial() const { return requestSerial_; }
  quint64 ShownSerial() const { return shownSerial_; }
  bool ShownExact() const { return shownExact_; }

  // The track bar is being dragged (pressed) or let go.
  void SetDragging(bool dragging) { dragging_ = dragging; }
  bool Dragging() const { return dragging_; }

  // Looks for black borders over `frames` pictures spread through the file
  // (BordersDetected follows); works on the loaded file.
  void DetectBorders(int frames);
  // Opens each file with a probe of the worker's own and reports its first
  // video stream's picture size (empty when none) through VideoSizesProbed.
  void ProbeVideoSizes(const QStringList& files);

signals:
  void Loaded(const TPreviewFile& file);
  void TrackChanged(const TPreviewTrack& track);
  void PositionChanged(int position);
  // FormatSeconds of the shown position, for the time label.
  void TimeChanged(const QString& seconds);
  void FrameShown(const QImage& frame);
  // Stopped, paused or the timer changed.
  void StateChanged();
  // Borders in video pixels, and for each side whether the pictures agreed
  // (a side they did not agree on is 0 and false).
  void BordersDetected(const QMargins& borders, bool top, bool bottom, bool left, bool right);
  void VideoSizesProbed(const QStringList& files, const QVector<QSize>& sizes);
  // A line for the log: why a file shows no picture.
  void LogLine(const QString& line);

private:
  class TWorker;
  void RequestPicture(bool atEnd, bool closeAfter);
  void OnOpened(quint64 load, const TPreviewFile& file);
  void OnPicture(quint64 load, quint64 serial, int64_t timeUs, const QImage& picture, bool noFile,
                 bool exact);

  TPreviewTimerRule rule_;
  std::unique_ptr<TWorker> worker_;
  QTimer timer_;
  int trackWidth_ = 200;
  quint64 load_ = 0;
  bool loading_ = false;
  bool closed_ = true;
  bool loggedNoPicture_ = false;
  TPreviewFile file_;
  TPreviewTrack track_;
  bool trackUpdating_ = false;
  int position_ = 0;
  bool stopped_ = true;
  bool paused_ = false;
  QImage frame_;
  int64_t requestedUs_ = -1;
  int64_t shownUs_ = -1;
  quint64 requestSerial_ = 0;
  quint64 answeredSerial_ = 0;
  quint64 shownSerial_ = 0;
  bool shownExact_ = false;
  bool dragging_ = false;
};

Q_DECLARE_METATYPE(TPreviewFile)
Q_DECLARE_METATYPE(TPreviewTrack)
