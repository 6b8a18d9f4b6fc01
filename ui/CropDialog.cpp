/*
 * Lets the user choose the crop borders of one file-list row over a preview of its file that plays
 * in the dialog. Load resets every per-file state and starts loading; the player's signals drive
 * the rest: Loaded starts playback or turns cropping off, and the first shown picture fixes
 * picture_ and video_ and enables the controls. The spins, the tracker, Reset and Detect all
 * change last_ (preview pixels), and ShowBorders mirrors it into both the spins and the tracker.
 * Ok converts last_ to video pixels and either finishes at once or waits for the other checked
 * rows' sizes. Finish then hands everything to the model and accepts, and done stops the player.
 */
#include "ui/CropDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/GlobalUnit.h"
#include "app/desktop/CropRules.h"
#include "app/desktop/PictureFit.h"
#include "app/desktop/TimeTexts.h"
#include "ui/MessageBoxes.h"
#include "ui/PreviewDialogLayout.h"

namespace {

// The size handed to the preview view for its picture box.
constexpr QSize kBoxSize(322, 242);
// Pictures the detection looks at, spread through the file.
constexpr int kDetectFrames = 5;

// Side numbers passed to SpinChanged and ChangeBorder, from 0 for top to 3 for right.
enum { sdTop, sdBottom, sdLeft, sdRight };

// A spin edit that only its arrows (and the arrow keys) change.
QSpinBox* ArrowSpin(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  // The spin's own limit only; the value a side really gets is what ChangeBorder returns, which
  // ShowBorders writes back into the spin.
  spin->setRange(0, 99999);
  spin->setSingleStep(1);
  spin->setAccessibleName(accessibleName);
  // The spin's inner line edit is made read-only so typing cannot change the value; if no line
  // edit is found the spin stays editable.
  if (auto* edit = spin->findChild<QLineEdit*>()) edit->setReadOnly(true);
  return spin;
}

}  // namespace

// player_ is built before the body runs, so the preview view can take a reference to it.
TfrmCrop::TfrmCrop(QWidget* parent) : QDialog(parent), player_(TPreviewTimerRule::Dialog) {
  setObjectName("frmCrop");
  setWindowTitle(tr("Crop"));
  preview = new TPreviewView(player_, kBoxSize, this);
  // The tracker is a child of the preview image, so its geometry is in the same coordinates as
  // picture_, which is fitted into imgPreview->rect().
  RectTracker = new TRectTracker(preview->imgPreview);
  RectTracker->setObjectName("RectTracker");
  // Hidden until the first picture is placed; SetCropEnabled shows it.
  RectTracker->hide();
  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblLength = new QLabel(this);
  lblLength->setObjectName("lblLength");

  auto* top = new QGridLayout;
  top->addWidget(new QLabel(tr("Source File:"), this), 0, 0);
  top->addWidget(lblSourceName, 0, 1);
  top->addWidget(new QLabel(tr("Time:"), this), 1, 0);
  top->addWidget(preview->lblPTS, 1, 1);
  top->addWidget(new QLabel(tr("Length:"), this), 2, 0);
  top->addWidget(lblLength, 2, 1);
  top->setColumnStretch(1, 1);

  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  auto* group = new QGroupBox(tr("Crop Size"), page);
  spedUp = ArrowSpin(group, "spedUp", tr("Up"));
  spedDown = ArrowSpin(group, "spedDown", tr("Down"));
  spedLeft = ArrowSpin(group, "spedLeft", tr("Left"));
  spedRight = ArrowSpin(group, "spedRight", tr("Right"));
  btnReset = new QPushButton(tr("R&eset"), group);
  btnReset->setObjectName("btnReset");
  btnDetect = new QPushButton(tr("De&tect"), group);
  btnDetect->setObjectName("btnDetect");
  btnDetect->setToolTip(tr("Find the black borders over several pictures of the file"));
  lblDetect = new QLabel(group);
  lblDetect->setObjectName("lblDetect");
  auto* grid = new QGridLayout(group);
  auto addSpin = [&](int row, int column, const QString& caption, QSpinBox* spin) {
    auto* label = new QLabel(caption, group);
    label->setBuddy(spin);
    grid->addWidget(label, row, column);
    grid->addWidget(spin, row, column + 1);
  };
  addSpin(0, 0, tr("&Up"), spedUp);
  addSpin(0, 2, tr("Do&wn"), spedDown);
  addSpin(1, 0, tr("&Left"), spedLeft);
  addSpin(1, 2, tr("&Right"), spedRight);
  grid->addWidget(btnReset, 2, 0, 1, 2);
  grid->addWidget(btnDetect, 2, 2, 1, 2);
  grid->addWidget(lblDetect, 3, 0, 1, 4);
  ckApplyAll = new QCheckBox(tr("&Apply to all checked rows"), page);
  ckApplyAll->setObjectName("ckApplyAll");
  ckApplyAll->setToolTip(tr("Only rows whose video has the same picture size"));
  cmbZoom = new QComboBox(page);
  cmbZoom->setObjectName("cmbZoom");
  cmbZoom->addItems({tr("Letter Box"), tr("Center"), tr("Full Screen"), tr("Keep Original(crop and pan)")});
  cmbZoom->setAccessibleName(tr("Zoom"));
  lblZoom = new QLabel(tr("Zoom"), page);
  // The zoom choice is hidden but still used: Load selects the row's mode and Finish reads it
  // back, so Ok stores the row's own zoom mode again.
  cmbZoom->hide();
  lblZoom->hide();
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(group);
  pageLayout->addWidget(ckApplyAll);
  auto* zoom = new QHBoxLayout;
  zoom->addWidget(lblZoom);
  zoom->addWidget(cmbZoom, 1);
  pageLayout->addLayout(zoom);
  pageLayout->addStretch(1);
  tabs->addTab(page, tr("Crop"));
  tabs->setAccessibleName(tr("Crop"));

  const TDialogButtons buttons = ArrangePreviewDialog(*this, preview, top, tabs);
  btnDefault = buttons.Default;
  btnOk = buttons.Ok;
  btnCancel = buttons.Cancel;

  setTabOrder(spedUp, spedDown);
  setTabOrder(spedDown, spedLeft);
  setTabOrder(spedLeft, spedRight);
  setTabOrder(spedRight, btnReset);
  setTabOrder(btnReset, btnDetect);
  setTabOrder(btnDetect, ckApplyAll);
  setTabOrder(ckApplyAll, btnDefault);
  setTabOrder(btnDefault, btnOk);
  setTabOrder(btnOk, btnCancel);
  setTabOrder(btnCancel, preview->imgbtnPlay);

  connect(&player_, &TPreviewPlayer::Loaded, this, &TfrmCrop::OnLoaded);
  connect(&player_, &TPreviewPlayer::FrameShown, this, &TfrmCrop::OnFrame);
  connect(&player_, &TPreviewPlayer::BordersDetected, this, &TfrmCrop::OnBorders);
  connect(&player_, &TPreviewPlayer::VideoSizesProbed, this, &TfrmCrop::OnSizes);
  // Play resumes a stopped player; when the player is not stopped it loads the current row's file
  // again.
  connect(preview, &TPreviewView::PlayClicked, this, [this] {
    if (player_.Stopped()) {
      player_.SetStopped(false);
      player_.SetTimerActive(true);
    } else if (TFileRow* current = CurrentRow()) {
      player_.LoadPreview(QString::fromStdString(current->Record.SourceFile));
    }
  });
  connect(preview, &TPreviewView::PauseClicked, this, [this] { player_.SetStopped(true); });
  connect(spedUp, &QSpinBox::valueChanged, this, [this](int value) { SpinChanged(sdTop, value); });
  connect(spedDown, &QSpinBox::valueChanged, this, [this](int value) { SpinChanged(sdBottom, value); });
  connect(spedLeft, &QSpinBox::valueChanged, this, [this](int value) { SpinChanged(sdLeft, value); });
  connect(spedRight, &QSpinBox::valueChanged, this, [this](int value) { SpinChanged(sdRight, value); });
  connect(RectTracker, &TRectTracker::MouseMove, this, &TfrmCrop::TrackerMoved);
  connect(btnReset, &QPushButton::clicked, this, &TfrmCrop::ResetClick);
  // Default does the same as Reset: it clears all four borders.
  connect(btnDefault, &QPushButton::clicked, this, &TfrmCrop::ResetClick);
  connect(btnDetect, &QPushButton::clicked, this, &TfrmCrop::DetectClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmCrop::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Cropping stays off until OnFrame has placed the first picture.
  SetCropEnabled(false);
}

TfrmCrop::~TfrmCrop() = default;

TFileRow* TfrmCrop::CurrentRow() {
  // Returns null when no model is set or the row is out of range, for example the initial row_ of
  // -1.
  if (!rows_ || row_ < 0 || row_ >= rows_->List().Count()) return nullptr;
  return &rows_->List().Row(row_);
}

int TfrmCrop::Edit(TFileListModel& rows, int row) {
  Load(rows, row);
  return exec();
}

// Clears every per-file state before loading, so an old picture, detection or pending Ok cannot
// carry over to this row. ShowBorders with placed_ false sets the spins to zero and leaves the
// tracker where it was. Without a valid row the player is closed and the dialog stays empty.
void TfrmCrop::Load(TFileListModel& rows, int row) {
  rows_ = &rows;
  row_ = row;
  lblSourceName->clear();
  preview->lblPTS->clear();
  lblLength->clear();
  lblDetect->clear();
  ckApplyAll->setChecked(false);
  placed_ = false;
  picture_ = QRect();
  video_ = QSize();
  last_ = QMargins();
  detecting_ = applying_ = false;
  ShowBorders(last_);
  SetCropEnabled(false);
  player_.SetTimerActive(false);
  TFileRow* current = CurrentRow();
  if (!current) {
    player_.Close();
    return;
  }
  const TlvFilesRecord& record = current->Record;
  cmbZoom->setCurrentIndex(ZoomIndexOf(record.ZoomMode));
  // QMargins takes left, top, right, bottom, so the record's fields are passed in that order.
  rowCrop_ = QMargins(record.CropLeft, record.CropTop, record.CropRight, record.CropBottom);
  lblSourceName->setText(ShortSourceName(QString::fromStdString(record.SourceFile)));
  // The file loads on the player's worker; OnLoaded and then OnFrame continue from here.
  player_.LoadPreview(QString::fromStdString(record.SourceFile));
}

void TfrmCrop::SetCropEnabled(bool enabled) {
  RectTracker->setVisible(enabled);
  RectTracker->setEnabled(enabled);
  for (QWidget* control : {static_cast<QWidget*>(spedUp), static_cast<QWidget*>(spedDown),
                           static_cast<QWidget*>(spedLeft), static_cast<QWidget*>(spedRight),
                           static_cast<QWidget*>(btnDetect), static_cast<QWidget*>(ckApplyAll)})
    control->setEnabled(enabled);
}

// Shows the length when the file opened. With video the preview plays; without it, cropping is
// turned off and the borders are shown as zero.
void TfrmCrop::OnLoaded(const TPreviewFile& file) {
  if (file.Opened) lblLength->setText(FormatSeconds(file.DurationUs) + tr(" Second"));
  if (file.HasVideo()) {
    player_.SetStopped(false);
    player_.SetTimerActive(true);
  } else {
    player_.SetTimerActive(false);
    SetCropEnabled(false);
    ShowBorders(QMargins());
  }
}

// The first picture of a file fixes the picture's place in the box and the
// video size; the row's crop is then shown over it.
void TfrmCrop::OnFrame(const QImage& frame) {
  // Only the first non-null picture counts. Later frames leave picture_ fixed while playing, until
  // Load clears placed_.
  if (placed_ || frame.isNull()) return;
  placed_ = true;
  video_ = frame.size();
  // The fitted rectangle loses one pixel on each side: a fit at (0,30) of 320x180 becomes (1,31)
  // of 318x178.
  picture_ = FitRect(frame.size(), preview->imgPreview->rect()).adjusted(1, 1, -1, -1);
  RectTracker->SetLimits(picture_);
  // The row's stored crop, converted into preview pixels.
  last_ = VideoToPreview(rowCrop_, video_, picture_.size());
  const QRect kept = KeptRect(picture_, last_);
  // A stored crop that would keep less than kMinCropRectSize in either direction is dropped, and
  // the row starts with no borders.
  if (kept.width() < kMinCropRectSize || kept.height() < kMinCropRectSize) last_ = QMargins();
  ShowBorders(last_);
  SetCropEnabled(true);
  // Keeps the tracker above the other children of the preview image.
  RectTracker->raise();
}

// tracking_ is true while the spins are written, so the valueChanged signals they emit return
// early in SpinChanged instead of changing last_ again. The tracker is moved only once a picture
// is placed.
void TfrmCrop::ShowBorders(const QMargins& borders) {
  tracking_ = true;
  spedUp->setValue(borders.top());
  spedDown->setValue(borders.bottom());
  spedLeft->setValue(borders.left());
  spedRight->setValue(borders.right());
  tracking_ = false;
  if (placed_) RectTracker->setGeometry(KeptRect(picture_, borders));
  RectTracker->update();
}

void TfrmCrop::SpinChanged(int side, int value) {
  // Ignores spin changes made by code and any before the first picture.
  if (tracking_ || !placed_) return;
  // ChangeBorder gives the new borders for one side; ShowBorders then writes the accepted values
  // back, so a spin shows what was actually kept.
  last_ = ChangeBorder(picture_, last_, side, value);
  ShowBorders(last_);
}

// The borders come from the tracker's geometry relative to picture_. Only the spins are updated,
// under tracking_; the tracker itself is not moved, since it is the source.
void TfrmCrop::TrackerMoved() {
  if (!placed_) return;
  last_ = BordersOf(picture_, RectTracker->geometry());
  tracking_ = true;
  spedUp->setValue(last_.top());
  spedDown->setValue(last_.bottom());
  spedLeft->setValue(last_.left());
  spedRight->setValue(last_.right());
  tracking_ = false;
}

void TfrmCrop::ResetClick() {
  last_ = QMargins();
  ShowBorders(last_);
}

void TfrmCrop::DetectClick() {
  // Ignored before the first picture and while a detection is already running; the result arrives
  // in OnBorders.
  if (!placed_ || detecting_) return;
  detecting_ = true;
  btnDetect->setEnabled(false);
  lblDetect->setText(tr("Looking for black borders..."));
  player_.DetectBorders(kDetectFrames);
}

void TfrmCrop::OnBorders(const QMargins& borders, bool top, bool bottom, bool left, bool right) {
  // A result with no detection pending is dropped, for example after done or Load has cleared
  // detecting_.
  if (!detecting_) return;
  detecting_ = false;
  // The button is enabled again only if a picture is still placed.
  btnDetect->setEnabled(placed_);
  // Only the sides the pictures agree on, and only where they found black.
  const QMargins found = VideoToPreview(borders, video_, picture_.size());
  QMargins next = last_;
  int set = 0;
  // A side is skipped unless the pictures agreed on it and found a positive border. set counts
  // only sides that ChangeBorder really changed: a found top of 12 when last_.top() is already 12
  // is not counted.
  auto take = [&](bool agreed, int value, int side) {
    if (!agreed || value <= 0) return;
    const QMargins changed = ChangeBorder(picture_, next, side, value);
    if (changed != next) ++set;
    next = changed;
  };
  take(top, found.top(), sdTop);
  take(bottom, found.bottom(), sdBottom);
  take(left, found.left(), sdLeft);
  take(right, found.right(), sdRight);
  lblDetect->setText(set > 0 ? tr("Black borders found.")
                             : tr("No black borders found on which the pictures agree."));
  last_ = next;
  ShowBorders(last_);
}

// A second Ok while the sizes are awaited is ignored.
void TfrmCrop::OkClick() {
  if (applying_) return;
  const QMargins crop = PreviewToVideo(last_, video_, picture_.size());
  // The spin edits show the video pixels stored.
  tracking_ = true;
  spedUp->setValue(crop.top());
  spedDown->setValue(crop.bottom());
  spedLeft->setValue(crop.left());
  spedRight->setValue(crop.right());
  tracking_ = false;
  pendingCrop_ = crop;
  pendingFiles_.clear();
  pendingRows_.clear();
  // Other rows are collected only when the box is checked, a picture was placed and a model is
  // set; their file names are probed in the same order.
  if (ckApplyAll->isChecked() && placed_ && rows_) pendingRows_ = OtherCheckedRows(rows_->List(), row_);
  for (const int row : pendingRows_)
    pendingFiles_ << QString::fromStdString(rows_->List().Row(row).Record.SourceFile);
  // With no other rows there is nothing to wait for.
  if (pendingRows_.empty()) {
    Finish({});
    return;
  }
  // The other rows' picture sizes are read on the worker; Ok finishes when
  // they are known.
  applying_ = true;
  btnOk->setEnabled(false);
  player_.ProbeVideoSizes(pendingFiles_);
}

// Answers while no Ok is waiting, or for a different list of files, are ignored. Rows and sizes
// are paired by position; rows beyond the number of sizes are left out of others.
void TfrmCrop::OnSizes(const QStringList& files, const QVector<QSize>& sizes) {
  if (!applying_ || files != pendingFiles_) return;
  applying_ = false;
  btnOk->setEnabled(true);
  std::vector<TRowPicture> others;
  for (size_t k = 0; k < pendingRows_.size() && k < size_t(sizes.size()); ++k)
    others.push_back(
        {pendingRows_[k], TPictureSize{sizes[qsizetype(k)].width(), sizes[qsizetype(k)].height()}});
  Finish(others);
}

// TCropBorders is filled in the order top, bottom, left, right. The model gets this row's video
// size to compare with the others' sizes and reports the rows it left unchanged, which are named
// in a warning before the dialog is accepted. Without a model nothing is applied.
void TfrmCrop::Finish(const std::vector<TRowPicture>& others) {
  const TCropBorders borders{pendingCrop_.top(), pendingCrop_.bottom(), pendingCrop_.left(),
                             pendingCrop_.right()};
  const TRowsApplied applied = rows_ ? rows_->ApplyCrop(row_, borders, ZoomModeOf(cmbZoom->currentIndex()),
                                                        TPictureSize{video_.width(), video_.height()}, others)
                                     : TRowsApplied{};
  if (!applied.Unchanged.empty())
    ShowWarning(this, kProductName,
                QString(tr("These checked files have another picture size and were left unchanged:\n")) +
                    rows_->FileNamesOf(applied.Unchanged).join("\n"));
  accept();
}

// Runs for both accept and reject. It clears the pending flags so that late detection or size
// answers are ignored, enables Ok again, and stops and closes the player.
void TfrmCrop::done(int result) {
  applying_ = detecting_ = false;
  btnOk->setEnabled(true);
  player_.SetTimerActive(false);
  player_.Close();
  QDialog::done(result);
}
