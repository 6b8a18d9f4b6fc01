/*
 * Drives the main window's preview group from a TPreviewPlayer. The group's buttons and the list's
 * double click call Play, Pause, Stop and Snap, and the player's signals flow back to the picture,
 * the slider, the time label, the log and the group's shown state. The batch reaches it too: its
 * preview loader hands each probe to the player, its stop request returns the group to the
 * placeholder, and RowAdded finishes a Play that had to run Add first. It also registers the Trim
 * and Crop openers with the window, each creating its dialog once and editing the selected row, or
 * row 0 without a selection.
 */
#include "ui/MainPreview.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>

#include "app/GlobalUnit.h"
#include "app/desktop/Snapshots.h"
#include "app/desktop/TimeTexts.h"
#include "ui/CropDialog.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/PreviewGroup.h"
#include "ui/TrimDialog.h"

// The slider is wired both ways: the player's PositionChanged moves it, its valueChanged sets the
// player's position, and press and release tell the player whether a drag is under way.
TMainPreview::TMainPreview(TfrmMain& window)
    : QObject(&window), window_(window), player_(TPreviewTimerRule::MainWindow) {
  TPreviewGroup* group = window_.preview;
  player_.SetTrackWidth(group->trcPreview->width());
  group->SetPlayerAvailable(true);
  connect(group->imgbtnPlay, &QToolButton::clicked, this, &TMainPreview::Play);
  connect(group->imgbtnPause, &QToolButton::clicked, this, &TMainPreview::Pause);
  connect(group->imgbtnStop, &QToolButton::clicked, this, &TMainPreview::Stop);
  connect(group->imgbtnSnap, &QToolButton::clicked, this, &TMainPreview::Snap);
  connect(window_.lvFiles, &QAbstractItemView::doubleClicked, this, &TMainPreview::DoubleClick);

  connect(&player_, &TPreviewPlayer::FrameShown, group, &TPreviewGroup::ShowPicture);
  connect(&player_, &TPreviewPlayer::TrackChanged, this, &TMainPreview::ApplyTrack);
  connect(&player_, &TPreviewPlayer::PositionChanged, group->trcPreview, &QSlider::setValue);
  connect(&player_, &TPreviewPlayer::TimeChanged, group->lblPTS,
          [group](const QString& seconds) { group->lblPTS->setText(tr("Time: ") + seconds); });
  connect(group->trcPreview, &QSlider::valueChanged, &player_, &TPreviewPlayer::SetPosition);
  connect(group->trcPreview, &QSlider::sliderPressed, this, [this] { player_.SetDragging(true); });
  connect(group->trcPreview, &QSlider::sliderReleased, this, [this] { player_.SetDragging(false); });
  connect(&player_, &TPreviewPlayer::StateChanged, this, &TMainPreview::ApplyState);
  connect(&player_, &TPreviewPlayer::LogLine, window_.mmoLog, &QPlainTextEdit::appendPlainText);

  // Start shows each row's file; Start, Clear and removing the last row
  // stop the preview.
  window_.Batch().SetPreviewLoader([this](TAVProbe& probe) { player_.LoadPreview(probe); });
  // Back to position 0, stopped and not paused; the player is closed only when the list is empty,
  // so otherwise the loaded file stays open.
  connect(&window_.Batch(), &TDesktopBatch::PreviewStopRequested, this, [this] {
    placeholder_ = true;
    player_.SetPaused(false);
    player_.SetStopped(true);
    player_.SetPosition(0);
    if (window_.Batch().List().Empty()) player_.Close();
    ApplyState();
  });

  // Only the first RowAdded after a Play-started Add is used: the flag is cleared before opening,
  // so later rows of the same Add are not played.
  connect(&window_.Batch(), &TDesktopBatch::RowAdded, this, [this](int row) {
    if (!playWhenAdded_) return;
    playWhenAdded_ = false;
    window_.Batch().List().Select(row);
    window_.lvFiles->setCurrentIndex(window_.listModel->index(row, 0));
    OpenPreview(row);
  });
  // An Add that added nothing leaves nothing to play.
  connect(&window_.Batch(), &TDesktopBatch::AddFinished, this, [this] {
    // When rows were added, RowAdded has already cleared the flag; this covers an Add that was
    // cancelled or added nothing.
    if (window_.Batch().List().Empty()) playWhenAdded_ = false;
  });

  window_.ConnectDialog(TfrmMain::dlgTrim, [this] { EditRow(true); });
  window_.ConnectDialog(TfrmMain::dlgCrop, [this] { EditRow(false); });
  player_.SetTimerActive(true);
}

// The window's controls are gone by now (the window deletes them before its
// child objects): nothing the player does may reach them any more.
TMainPreview::~TMainPreview() {
  player_.disconnect();
}

// Parented to the window so it is deleted with it; the pointer keeps the same dialog for later
// openings.
TfrmTrim& TMainPreview::TrimDialog() {
  if (!trim_) trim_ = new TfrmTrim(&window_);
  return *trim_;
}

TfrmCrop& TMainPreview::CropDialog() {
  if (!crop_) crop_ = new TfrmCrop(&window_);
  return *crop_;
}

// Nothing opens on an empty list; with no selection row 0 is edited, the same rule SelectedSource
// applies for the file information window.
void TMainPreview::EditRow(bool trim) {
  TFileList& list = window_.Batch().List();
  if (list.Empty()) return;
  const int row = list.Selected() >= 0 ? list.Selected() : 0;
  if (trim)
    TrimDialog().Edit(*window_.listModel, row);
  else
    CropDialog().Edit(*window_.listModel, row);
}

// The blocker keeps setRange and setValue(0) from emitting valueChanged, which would otherwise
// call SetPosition back on the player while it is announcing a new track.
void TMainPreview::ApplyTrack(const TPreviewTrack& track) {
  QSlider* bar = window_.preview->trcPreview;
  const QSignalBlocker blocker(bar);
  bar->setVisible(track.Visible);
  bar->setRange(track.Minimum, track.Maximum);
  bar->setTickInterval(track.TickFrequency);
  bar->setSingleStep(track.LineSize);
  bar->setPageStep(track.PageSize);
  bar->setValue(0);
  player_.SetTrackWidth(bar->width());
}

// Stopped wins over paused. When Stop or the batch set placeholder_, the group is left to show its
// placeholder; otherwise the last shown frame is kept.
void TMainPreview::ApplyState() {
  TPreviewGroup* group = window_.preview;
  if (player_.Stopped()) {
    group->SetState(TPreviewGroup::psStopped);
    if (!placeholder_) group->KeepPictureShown();
  } else if (player_.Paused())
    group->SetState(TPreviewGroup::psPaused);
  else
    group->SetState(TPreviewGroup::psPlaying);
}

// Clears the shown picture before loading so the previous file's frame does not stay up;
// placeholder_ is cleared so a later stop keeps this file's last frame.
void TMainPreview::OpenPreview(int row) {
  TFileList& list = window_.Batch().List();
  if (row < 0 || row >= list.Count()) return;
  window_.preview->ShowPicture(QImage());
  placeholder_ = false;
  player_.LoadPreview(QString::fromStdString(list.Row(row).Record.SourceFile));
  player_.SetStopped(false);
  player_.SetPaused(false);
  ApplyState();
}

// Prefers the selected row; without one, row 0 is made current in the view and selected in the
// list so the highlight matches what plays.
void TMainPreview::PlaySelected() {
  TFileList& list = window_.Batch().List();
  if (list.Selected() >= 0) {
    OpenPreview(list.Selected());
    return;
  }
  if (list.Empty()) return;
  window_.lvFiles->setCurrentIndex(window_.listModel->index(0, 0));
  list.Select(0);
  OpenPreview(0);
}

// Three cases: a paused player resumes; an empty list runs Add and, when Add reports true, plays
// its first added row later; otherwise the selected or first row is opened.
void TMainPreview::Play() {
  if (player_.Paused()) {
    player_.SetPaused(false);
    ApplyState();
    return;
  }
  if (window_.Batch().List().Empty()) {
    // The rows arrive later, described on workers.
    playWhenAdded_ = window_.btnAddClick();
    return;
  }
  PlaySelected();
}

// Unlike Play, this needs a selected row and never starts Add.
void TMainPreview::DoubleClick() {
  if (window_.Batch().List().Selected() < 0) return;
  if (player_.Paused()) {
    player_.SetPaused(false);
    ApplyState();
    return;
  }
  PlaySelected();
}

// Returning early when already stopped leaves placeholder_ as whatever stopped the player set it.
void TMainPreview::Stop() {
  if (player_.Stopped()) return;
  placeholder_ = true;
  player_.SetPosition(0);
  player_.SetStopped(true);
  player_.SetPaused(false);
  ApplyState();
}

void TMainPreview::Pause() {
  player_.SetPaused(true);
  ApplyState();
}

// Saves the player's full-size frame together with the group's scaled picture; before any frame
// there is nothing to save, and only the log says so. A warning and an error are reported
// separately, and each written path gets a log line.
void TMainPreview::Snap() {
  const QImage full = player_.Frame();
  if (full.isNull()) {
    window_.mmoLog->appendPlainText(tr("Snapshot: no picture has been shown yet, so nothing was saved."));
    return;
  }
  const QImage small = window_.preview->imgPreview->pixmap().toImage();
  const TSnapshotResult result = SaveSnapshots(window_.Global(), full, small);
  if (!result.Warning.isEmpty()) ShowWarning(&window_, tr("Warning"), result.Warning);
  for (const QString& written : result.Written)
    window_.mmoLog->appendPlainText(tr("Snapshot saved: ") + written);
  if (!result.Error.isEmpty())
    ShowWarning(&window_, QString::fromStdString(window_.Global().ProductName()), result.Error);
}
