/*
 * Shows the player's frames and wires a slider and two buttons to one TPreviewPlayer. The player
 * pushes frames, track settings, positions and time texts through its signals, and the view passes
 * them on to the box, ApplyTrack, the slider and the label. Slider changes, presses and releases
 * go back to the player as positions and dragging state. The two buttons do nothing themselves;
 * they only re-emit as PlayClicked and PauseClicked.
 */
#include "ui/PreviewView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "app/desktop/PictureFit.h"

TPreviewBox::TPreviewBox(const QSize& size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size);
  // paintEvent fills the whole box before drawing, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewBox::SetFrame(const QImage& frame) {
  frame_ = frame;
  update();
}

void TPreviewBox::Clear() {
  frame_ = QImage();
  update();
}

QRect TPreviewBox::PictureRect() const {
  // With no frame, the whole box counts as the picture area.
  return frame_.isNull() ? rect() : FitRect(frame_.size(), rect());
}

QImage TPreviewBox::Shown() {
  // grab renders the widget itself, so the image includes the background margins around the frame.
  return grab().toImage();
}

void TPreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kPreviewBackground);
  // The background is painted first and the frame drawn fitted over it, so any area the frame
  // leaves free shows the preview background.
  DrawFitted(painter, frame_, rect());
}

TPreviewView::TPreviewView(TPreviewPlayer& player, const QSize& boxSize, QWidget* parent)
    : QWidget(parent), player_(player) {
  imgPreview = new TPreviewBox(boxSize, this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->setAccessibleName(tr("Preview picture"));
  lblPTS = new QLabel(this);
  lblPTS->setObjectName("lblPTS");
  trcPreview = new QSlider(Qt::Horizontal, this);
  trcPreview->setObjectName("trcPreview");
  trcPreview->setAccessibleName(tr("Preview position"));
  trcPreview->setTickPosition(QSlider::TicksBelow);
  trcPreview->setRange(0, 0);
  imgbtnPlay = new QToolButton(this);
  imgbtnPlay->setObjectName("imgbtnPlay");
  imgbtnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  imgbtnPlay->setToolTip(tr("Play"));
  imgbtnPlay->setAccessibleName(tr("Play"));
  imgbtnpause = new QToolButton(this);
  imgbtnpause->setObjectName("imgbtnpause");
  imgbtnpause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  imgbtnpause->setToolTip(tr("Pause"));
  imgbtnpause->setAccessibleName(tr("Pause"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(imgbtnPlay);
  buttons->addWidget(imgbtnpause);
  buttons->addWidget(trcPreview, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(imgPreview, 0, Qt::AlignHCenter);
  layout->addLayout(buttons);
  setTabOrder(imgbtnPlay, imgbtnpause);
  setTabOrder(imgbtnpause, trcPreview);

  // Until a track arrives, the box width gives the player its track width; ApplyTrack later uses
  // the slider's own width.
  player_.SetTrackWidth(boxSize.width());
  connect(imgbtnPlay, &QToolButton::clicked, this, &TPreviewView::PlayClicked);
  connect(imgbtnpause, &QToolButton::clicked, this, &TPreviewView::PauseClicked);
  connect(&player_, &TPreviewPlayer::FrameShown, imgPreview, &TPreviewBox::SetFrame);
  connect(&player_, &TPreviewPlayer::TrackChanged, this, &TPreviewView::ApplyTrack);
  connect(&player_, &TPreviewPlayer::PositionChanged, trcPreview, &QSlider::setValue);
  connect(&player_, &TPreviewPlayer::TimeChanged, lblPTS, &QLabel::setText);
  // Every value change of the slider, whether from the user or from PositionChanged, is passed on
  // to SetPosition.
  connect(trcPreview, &QSlider::valueChanged, &player_, &TPreviewPlayer::SetPosition);
  // Pressing and releasing the handle tell the player when a drag starts and ends.
  connect(trcPreview, &QSlider::sliderPressed, this, [this] { player_.SetDragging(true); });
  connect(trcPreview, &QSlider::sliderReleased, this, [this] { player_.SetDragging(false); });
}

void TPreviewView::ApplyTrack(const TPreviewTrack& track) {
  player_.SetTrackWidth(trcPreview->width());
  // The blocker stops the range and value changes below from reaching SetPosition, so loading a
  // new track does not seek the player.
  const QSignalBlocker blocker(trcPreview);
  trcPreview->setVisible(track.Visible);
  trcPreview->setRange(track.Minimum, track.Maximum);
  trcPreview->setTickInterval(track.TickFrequency);
  trcPreview->setSingleStep(track.LineSize);
  trcPreview->setPageStep(track.PageSize);
  trcPreview->setValue(0);
  // A maximum of 0 also clears the box, so no frame from the previous track stays shown.
  if (track.Maximum == 0) imgPreview->Clear();
}
