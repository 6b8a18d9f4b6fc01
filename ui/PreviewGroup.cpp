/*
 * Builds the "Fast preview" group and keeps its controls in step with the preview state. The
 * constructor stacks the stopped placeholder and the picture label in pictures_ and ends with
 * ApplyEnableRules. SetState and SetPlayerAvailable store their value and call ApplyEnableRules
 * again, so the buttons, the track bar and the shown label always follow state_ and
 * playerAvailable_. KeepPictureShown only flips the stack, and that lasts until the next of those
 * two calls. ShowPicture repaints the picture label through FittedPicture.
 */
#include "ui/PreviewGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/desktop/PictureFit.h"
#include "ui/AppIcons.h"

namespace {

// The picture label's smallest size; ShowPicture never draws a picture smaller than this.
constexpr QSize kPictureBox(217, 188);

QToolButton* PictureButton(QWidget* parent, const QString& hint, const TIconName& icon) {
  auto* button = new QToolButton(parent);
  button->setIcon(AppIcon(icon));
  button->setIconSize(QSize(28, 28));
  button->setToolTip(hint);
  button->setAccessibleName(hint);
  // StrongFocus lets the buttons take focus both by Tab and by click, and the tab order set in the
  // constructor relies on that.
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

QImage FittedPicture(const QImage& picture, const QSize& box) {
  // The target is filled before drawing, so the margins left around the fitted picture show the
  // preview background.
  QImage target(box, QImage::Format_RGB32);
  target.fill(kPreviewBackground);
  QPainter painter(&target);
  DrawFitted(painter, picture, target.rect());
  return target;
}

TPreviewGroup::TPreviewGroup(QWidget* parent) : QGroupBox(tr("Fast preview"), parent) {
  setAccessibleName(tr("Fast preview"));

  imgPreview1 = new QLabel(this);
  imgPreview1->setAccessibleName(tr("Preview stopped"));
  imgPreview1->setAlignment(Qt::AlignCenter);
  imgPreview1->setMinimumSize(209, 177);
  // The placeholder starts with a background picture of its own minimum size; scaled contents
  // stretch it to whatever size the layout gives the label.
  imgPreview1->setPixmap(QPixmap::fromImage(FittedPicture({}, QSize(209, 177))));
  imgPreview1->setScaledContents(true);

  imgPreview = new QLabel(this);
  imgPreview->setAccessibleName(tr("Preview picture"));
  imgPreview->setMinimumSize(kPictureBox);
  imgPreview->setAlignment(Qt::AlignCenter);
  imgPreview->setPixmap(QPixmap::fromImage(FittedPicture({}, kPictureBox)));

  auto* pictureHolder = new QWidget(this);
  pictures_ = new QStackedLayout(pictureHolder);
  pictures_->setContentsMargins(0, 0, 0, 0);
  pictures_->addWidget(imgPreview1);
  pictures_->addWidget(imgPreview);

  // Read as its text: the time it shows.
  lblPTS = new QLabel(tr("Time:"), this);

  trcPreview = new QSlider(Qt::Horizontal, this);
  trcPreview->setAccessibleName(tr("Preview position"));
  trcPreview->setTickPosition(QSlider::TicksBelow);
  // The range stays 0 to 0 until a track is known; the bar is disabled while stopped anyway.
  trcPreview->setRange(0, 0);

  imgbtnPlay = PictureButton(this, tr("Play"), icons::Play);
  imgbtnPause = PictureButton(this, tr("Pause"), icons::Pause);
  imgbtnStop = PictureButton(this, tr("Stop"), icons::Stop);
  imgbtnSnap = PictureButton(this, tr("Save snapshot picture."), icons::Snapshot);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(imgbtnPlay);
  buttons->addWidget(imgbtnPause);
  buttons->addWidget(imgbtnStop);
  buttons->addStretch(1);
  buttons->addWidget(imgbtnSnap);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pictureHolder, 1);
  layout->addWidget(lblPTS);
  layout->addWidget(trcPreview);
  layout->addLayout(buttons);

  setTabOrder(trcPreview, imgbtnPlay);
  setTabOrder(imgbtnPlay, imgbtnPause);
  setTabOrder(imgbtnPause, imgbtnStop);
  setTabOrder(imgbtnStop, imgbtnSnap);
  // The start state is stopped and there is no player yet, so Play, Pause, Stop, Snap and the
  // track bar all begin disabled and the placeholder is shown.
  ApplyEnableRules();
}

void TPreviewGroup::SetState(TState state) {
  state_ = state;
  ApplyEnableRules();
}

void TPreviewGroup::KeepPictureShown() {
  pictures_->setCurrentWidget(imgPreview);
}

void TPreviewGroup::SetPlayerAvailable(bool available) {
  playerAvailable_ = available;
  ApplyEnableRules();
}

void TPreviewGroup::ApplyEnableRules() {
  // Play needs both a player and a state other than playing; for example, paused with a player
  // enables it.
  imgbtnPlay->setEnabled(playerAvailable_ && state_ != psPlaying);
  imgbtnPause->setEnabled(state_ == psPlaying);
  imgbtnStop->setEnabled(state_ != psStopped);
  imgbtnSnap->setEnabled(state_ != psStopped);
  trcPreview->setEnabled(state_ != psStopped);
  // Every state change and player change lands here, so this also undoes KeepPictureShown.
  pictures_->setCurrentWidget(state_ == psStopped ? imgPreview1 : imgPreview);
}

void TPreviewGroup::ShowPicture(const QImage& picture) {
  // expandedTo keeps the drawing at least kPictureBox in size even before the layout has sized the
  // label; a 0x0 label still gets a 217x188 picture.
  imgPreview->setPixmap(
      QPixmap::fromImage(FittedPicture(picture, imgPreview->size().expandedTo(kPictureBox))));
}
