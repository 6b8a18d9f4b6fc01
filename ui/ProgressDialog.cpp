/*
 * Shows a converting batch and passes the user's choices back to it. The constructor builds the
 * widgets, connects the buttons and check boxes to TDesktopBatch, and connects the batch's
 * PausedChanged to SetPaused. Begin starts the remaining-time estimate and shows the dialog again,
 * so each showEvent resets the texts, the box picture, the bar and the title, and starts the 100
 * ms timer that calls DrawFrame. ShowProgress and JobFinished then feed in texts and the amount of
 * media converted. Cancel, Escape and the window's close button all go through closeEvent, which
 * stops the batch and the timer.
 */
#include "ui/ProgressDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/AppIcons.h"
#include "ui/PreviewGroup.h"

TfrmProgress::TfrmProgress(TDesktopBatch& batch, QWidget* parent) : QDialog(parent), batch_(batch) {
  setWindowTitle(tr("Progress"));
  setModal(true);

  imgPreview = new QLabel(this);
  imgPreview->setFixedSize(kPictureSize);
  imgPreview->setAccessibleName(tr("Frame being converted"));

  auto* values = new QFormLayout;
  // The value labels are read as their texts, after their captions.
  auto addValue = [&](const QString& caption, QLabel*& label) {
    label = new QLabel(this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    values->addRow(caption, label);
  };
  addValue(tr("Current Time:"), lblTime);
  addValue(tr("Length:"), lblLength);
  addValue(tr("File Size:"), lblSize);
  addValue(tr("Progress:"), lblProgress);
  addValue(tr("Output File:"), lblOutput);
  addValue(tr("Remaining:"), lblRemaining);
  // addRow with a text creates the caption label, and labelForField returns it; it is kept so
  // UpdateRemaining can blank it.
  lblRemainingCaption = qobject_cast<QLabel*>(values->labelForField(lblRemaining));
  // The remaining time comes and goes (paused, at the end): its row keeps
  // its height with empty texts, so the dialog keeps its size and the
  // buttons stay where they are.
  for (QLabel* label : {lblRemaining, lblRemainingCaption})
    label->setMinimumHeight(lblRemainingCaption->sizeHint().height());

  progbarFile = new QProgressBar(this);
  progbarFile->setRange(0, 100);
  progbarFile->setTextVisible(true);
  progbarFile->setAccessibleName(tr("Progress of the file"));

  ckShutDown = new QCheckBox(tr("S&hut down computer after conversion"), this);
  ckShutDown->setAccessibleName(tr("Shut down computer after conversion"));
  ckOpen = new QCheckBox(tr("&Open the output folder after conversion"), this);
  ckOpen->setAccessibleName(tr("Open the output folder after conversion"));

  btnPause = new QPushButton(tr("&Pause"), this);
  btnPause->setAccessibleName(tr("Pause"));
  btnResume = new QPushButton(tr("&Resume"), this);
  btnResume->setAccessibleName(tr("Resume"));
  btnStopAfter = new QPushButton(tr("Stop &after this file"), this);
  btnStopAfter->setAccessibleName(tr("Stop after this file"));
  btnStopAfter->setToolTip(tr("Finish the file being converted, then stop"));
  btnCancel = new QPushButton(tr("&Cancel"), this);
  btnCancel->setAccessibleName(tr("Cancel"));
  btnCancel->setToolTip(tr("Stop now"));
  imgbtnSnap = new QToolButton(this);
  imgbtnSnap->setIcon(AppIcon(icons::Snapshot));
  imgbtnSnap->setIconSize(QSize(28, 28));
  imgbtnSnap->setToolTip(tr("Save snapshot picture"));
  imgbtnSnap->setAccessibleName(tr("Save snapshot picture"));
  imgbtnSnap->setFocusPolicy(Qt::StrongFocus);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(imgbtnSnap);
  buttons->addStretch(1);
  buttons->addWidget(btnPause);
  buttons->addWidget(btnResume);
  buttons->addWidget(btnStopAfter);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(imgPreview, 0, Qt::AlignHCenter);
  layout->addLayout(values);
  layout->addWidget(progbarFile);
  layout->addWidget(ckShutDown);
  layout->addWidget(ckOpen);
  layout->addLayout(buttons);
  // The dialog keeps the size its contents need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(ckShutDown, ckOpen);
  setTabOrder(ckOpen, imgbtnSnap);
  setTabOrder(imgbtnSnap, btnPause);
  setTabOrder(btnPause, btnResume);
  setTabOrder(btnResume, btnStopAfter);
  setTabOrder(btnStopAfter, btnCancel);

  clock_.start();
  // NowMs is public, so a caller may swap in its own clock; the default counts milliseconds from
  // construction.
  NowMs = [this] { return clock_.elapsed(); };

  Timer1.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, &TfrmProgress::DrawFrame);
  connect(btnPause, &QPushButton::clicked, this, [this] { batch_.Pause(); });
  connect(btnResume, &QPushButton::clicked, this, [this] { batch_.Resume(); });
  connect(btnStopAfter, &QPushButton::clicked, this, [this] {
    batch_.StopAfterCurrent();
    // The button stays disabled once clicked; showEvent enables it again only when the batch is
    // not already stopping after the current file.
    btnStopAfter->setEnabled(false);
  });
  // Cancel goes through close, so closeEvent stops the batch.
  connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::close);
  connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmProgress::Snapshot);
  connect(&batch_, &TDesktopBatch::PausedChanged, this, &TfrmProgress::SetPaused);
  // Either check box sends both states together, so the batch always gets the full pair.
  auto afterConversion = [this] { batch_.SetAfterConversion(ckOpen->isChecked(), ckShutDown->isChecked()); };
  connect(ckOpen, &QCheckBox::toggled, this, afterConversion);
  connect(ckShutDown, &QCheckBox::toggled, this, afterConversion);
}

void TfrmProgress::Begin(qint64 totalMs) {
  batchTotalMs_ = totalMs;
  remaining_.Begin(totalMs, NowMs());
  // Hiding first makes show run showEvent even when the dialog is already open, so a new batch
  // starts from cleared texts.
  if (isVisible()) hide();
  show();
}

void TfrmProgress::showEvent(QShowEvent* event) {
  for (QLabel* label : {lblTime, lblLength, lblSize, lblProgress, lblOutput, lblRemaining}) label->clear();
  lblRemainingCaption->clear();
  // "Open the output folder" is checked again on every show; "Shut down" keeps its last state.
  ckOpen->setChecked(true);
  // Sent here as well because setChecked emits no toggled when the box is already checked.
  batch_.SetAfterConversion(ckOpen->isChecked(), ckShutDown->isChecked());
  // Takes the batch's present pause state for the buttons and the estimate, and enables "Stop
  // after this file" to match the batch.
  SetPaused(batch_.Paused());
  btnStopAfter->setEnabled(!batch_.StoppingAfterCurrent());
  box_ = FittedPicture({}, kPictureSize);
  imgPreview->setPixmap(QPixmap::fromImage(box_));
  progbarFile->setRange(0, 100);
  progbarFile->setValue(0);
  UpdateTitle(0);
  // The timer is started only while the dialog is shown; closeEvent stops it.
  Timer1.start();
  QDialog::showEvent(event);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
  batch_.Stop();
  Timer1.stop();
  // Accepting lets the window close once the batch is stopped.
  event->accept();
}

void TfrmProgress::reject() {
  // Escape closes as Cancel does.
  close();
}

void TfrmProgress::DrawFrame() {
  const QImage frame = batch_.ConvertFrame();
  // A null or empty frame leaves the previous picture in place.
  if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return;
  box_ = FittedPicture(frame, kPictureSize);
  imgPreview->setPixmap(QPixmap::fromImage(box_));
}

void TfrmProgress::Snapshot() {
  const QImage full = batch_.ConvertFrame();
  // There is no snapshot without a frame or without a SaveSnapshot handler; deep copies are handed
  // over, so later redraws of box_ do not reach the receiver.
  if (full.isNull() || !SaveSnapshot) return;
  SaveSnapshot(full.copy(), box_.copy());
}

void TfrmProgress::ShowProgress(const TProgressTexts& progress, qint64 doneMs) {
  // A negative percent leaves the bar where it is.
  if (progress.Percent >= 0) progbarFile->setValue(progress.Percent);
  lblTime->setText(QString::fromStdString(progress.Time));
  lblLength->setText(QString::fromStdString(progress.Length));
  lblSize->setText(QString::fromStdString(progress.Size));
  lblProgress->setText(QString::fromStdString(progress.Counter));
  lblOutput->setText(QString::fromStdString(progress.Output));
  remaining_.Update(doneMs, NowMs());
  // After the texts, the estimate gets the batch's converted media and is redrawn. The title then
  // shows the batch percent, clamped to 0..100; for example, 45000 of 180000 ms gives 25. When the
  // batch length is unknown, the title shows the file's percent instead.
  UpdateRemaining();
  // The title shows the whole batch's percent when its length is known.
  if (batchTotalMs_ > 0)
    UpdateTitle(int(std::clamp<qint64>(doneMs * 100 / batchTotalMs_, 0, 100)));
  else if (progress.Percent >= 0)
    UpdateTitle(progress.Percent);
}

void TfrmProgress::JobFinished(qint64 doneMs) {
  // A finished job always fills the bar; the title changes only when the batch length is known.
  progbarFile->setValue(100);
  remaining_.Update(doneMs, NowMs());
  UpdateRemaining();
  if (batchTotalMs_ > 0) UpdateTitle(int(std::clamp<qint64>(doneMs * 100 / batchTotalMs_, 0, 100)));
}

void TfrmProgress::SetPaused(bool paused) {
  btnPause->setEnabled(!paused);
  btnResume->setEnabled(paused);
  // The estimate is told the moment of the pause or resume, and the remaining text is redrawn
  // right away.
  if (paused)
    remaining_.Pause(NowMs());
  else
    remaining_.Resume(NowMs());
  UpdateRemaining();
}

void TfrmProgress::UpdateTitle(int percent) {
  // For example, 25 gives "Progress - 25%".
  setWindowTitle(tr("Progress") + QString(" - %1%").arg(percent));
}

void TfrmProgress::UpdateRemaining() {
  const auto range = remaining_.Remaining();
  // Without an estimate both the caption and the value go blank; their minimum heights keep the
  // row's height.
  lblRemainingCaption->setText(range ? tr("Remaining:") : QString());
  lblRemaining->setText(range ? RemainingText(*range) : QString());
}
