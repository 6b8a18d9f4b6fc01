#pragma once
// TfrmProgress: the modal window shown while a batch converts. It draws the
// frame being converted every 100 ms, shows the main window's progress
// texts, the batch's percent in its title and, once meaningful, the
// remaining time; Pause, Resume, "Stop after this file" and Cancel (stop
// now) act on the batch; the snapshot
// button saves the converting frame; the two check boxes choose what
// happens after the batch.
//
// Threads: the user-interface thread. The frame is read from the batch's
// ConvertFrame, under its lock.
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <functional>

#include "app/desktop/DesktopBatch.h"
#include "app/desktop/RemainingTime.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

class TfrmProgress : public QDialog {
  Q_OBJECT
public:
  explicit TfrmProgress(TDesktopBatch& batch, QWidget* parent = nullptr);

  // The size of the frame box (its picture is the snapshot's small one).
  static constexpr QSize kPictureSize{372, 210};

  QLabel* imgPreview = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblLength = nullptr;
  QLabel* lblSize = nullptr;
  QLabel* lblProgress = nullptr;
  QLabel* lblOutput = nullptr;
  QLabel* lblRemainingCaption = nullptr;
  QLabel* lblRemaining = nullptr;
  QProgressBar* progbarFile = nullptr;
  QCheckBox* ckShutDown = nullptr;
  QCheckBox* ckOpen = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnResume = nullptr;
  QPushButton* btnStopAfter = nullptr;
  QPushButton* btnCancel = nullptr;
  QToolButton* imgbtnSnap = nullptr;
  QTimer Timer1;

  // Saves a snapshot: the full-size converting frame and the box picture.
  std::function<void(const QImage& full, const QImage& small)> SaveSnapshot;
  // The clock of the remaining-time estimate, in ms (default: a steady clock
  // started with the dialog).
  std::function<qint64()> NowMs;

  // Shows the dialog for a new batch of totalMs media (0: unknown).
  void Begin(qint64 totalMs);
  // A progress report; doneMs is the batch's converted media so far.
  void ShowProgress(const TProgressTexts& progress, qint64 doneMs);
  // A job converted to its end; doneMs is the batch's converted media now.
  void JobFinished(qint64 doneMs);
  // The picture the box shows now.
  QImage BoxPicture() const { return box_; }
  // Draws ConvertFrame now (what the 100 ms timer does).
  void DrawFrame();
  void Snapshot();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  void SetPaused(bool paused);
  void UpdateTitle(int percent);
  void UpdateRemaining();

  TDesktopBatch& batch_;
  QImage box_;
  qint64 batchTotalMs_ = 0;
  QElapsedTimer clock_;
  TRemainingEstimate remaining_;
};
