#pragma once
// The main window's "Fast preview" group: the picture box imgPreview, the
// placeholder imgPreview1 shown while the preview is stopped, the time label
// lblPTS, the track bar trcPreview and the picture buttons Play, Pause, Stop
// and Save snapshot picture.
//
// Enable rules (the preview's states):
// - stopped (the start state): Play enabled, Pause, Stop and Snap disabled,
//   the track bar disabled, the placeholder shown;
// - playing: Play disabled, Pause, Stop and Snap enabled, the picture shown;
// - paused: Play, Stop and Snap enabled, Pause disabled.
// Play additionally needs the player (SetPlayerAvailable): until one is
// connected it stays disabled in every state.
//
// Threads: the user-interface thread.
#include <QGroupBox>
#include <QImage>

class QLabel;
class QSlider;
class QStackedLayout;
class QToolButton;

class TPreviewGroup : public QGroupBox {
  Q_OBJECT
public:
  enum TState { psStopped, psPlaying, psPaused };

  explicit TPreviewGroup(QWidget* parent = nullptr);

  QLabel* imgPreview1 = nullptr;
  QLabel* imgPreview = nullptr;
  QLabel* lblPTS = nullptr;
  QSlider* trcPreview = nullptr;
  QToolButton* imgbtnPlay = nullptr;
  QToolButton* imgbtnPause = nullptr;
  QToolButton* imgbtnStop = nullptr;
  QToolButton* imgbtnSnap = nullptr;

  void SetState(TState state);
  // While stopped, shows the last picture instead of the placeholder (a file
  // played to its end, a still picture) until the next SetState.
  void KeepPictureShown();
  TState State() const { return state_; }
  void SetPlayerAvailable(bool available);
  bool PlayerAvailable() const { return playerAvailable_; }
  // Shows a picture in imgPreview (drawn to fit, sky-blue margins).
  void ShowPicture(const QImage& picture);

private:
  void ApplyEnableRules();

  QStackedLayout* pictures_ = nullptr;
  TState state_ = psStopped;
  bool playerAvailable_ = false;
};

// The box's picture: the preview background with picture drawn fitted
// (aspect kept, centred) into it.
QImage FittedPicture(const QImage& picture, const QSize& box);
