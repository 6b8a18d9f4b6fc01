#pragma once
// The crop dialog (caption "Crop"): the borders cut off a file-list row's
// picture, chosen with a rectangle over a preview of the file that plays in
// the dialog, or one pixel at a time with four spin edits. Ok hands the
// borders in video pixels, made even, and the zoom choice to the list's
// model, which stores them in the row (and the borders in every checked row
// of the same picture size).
//
// Threads: the user-interface thread; the preview, the border detection and
// the size probe of other rows run on the player's worker.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QSpinBox>

#include "app/desktop/FileListModel.h"
#include "app/desktop/PreviewPlayer.h"
#include "ui/PreviewView.h"
#include "ui/RectTracker.h"

class TfrmCrop : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCrop(QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // Shows the dialog modally for a row of the list; the result of exec().
  int Edit(TFileListModel& rows, int row);
  // What showing does, without showing: loads the row and its file. The
  // model must outlive the dialog's use of it.
  void Load(TFileListModel& rows, int row);

  TPreviewPlayer& Player() { return player_; }
  // The displayed picture (the fitted picture inset by one pixel) in the
  // preview box's coordinates; empty until the first picture is shown.
  QRect PictureRect() const { return picture_; }
  QSize VideoSize() const { return video_; }
  // The accepted borders in preview pixels.
  QMargins Borders() const { return last_; }
  // Whether a border detection or an Ok waiting for other rows' sizes runs.
  bool Working() const { return detecting_ || applying_; }

  TPreviewView* preview;
  TRectTracker* RectTracker;
  QLabel* lblSourceName;
  QLabel* lblLength;
  QSpinBox* spedUp;
  QSpinBox* spedDown;
  QSpinBox* spedLeft;
  QSpinBox* spedRight;
  QPushButton* btnReset;
  QPushButton* btnDetect;
  QLabel* lblDetect;
  QCheckBox* ckApplyAll;
  QComboBox* cmbZoom;
  QLabel* lblZoom;
  QPushButton* btnDefault;
  QPushButton* btnOk;
  QPushButton* btnCancel;

protected:
  void done(int result) override;

private:
  void OnLoaded(const TPreviewFile& file);
  void OnFrame(const QImage& frame);
  void SetCropEnabled(bool enabled);
  void ShowBorders(const QMargins& borders);
  void SpinChanged(int side, int value);
  void TrackerMoved();
  void ResetClick();
  void DetectClick();
  void OnBorders(const QMargins& borders, bool top, bool bottom, bool left, bool right);
  void OkClick();
  void OnSizes(const QStringList& files, const QVector<QSize>& sizes);
  // Stores pendingCrop_ in the row and in those of others (other checked
  // rows with their picture sizes) that have the row's size.
  void Finish(const std::vector<TRowPicture>& others);
  TFileRow* CurrentRow();

  TPreviewPlayer player_;
  TFileListModel* rows_ = nullptr;
  int row_ = -1;
  QMargins rowCrop_;  // the row's crop in video pixels when loaded
  bool placed_ = false;
  QRect picture_;
  QSize video_;
  QMargins last_;
  bool tracking_ = false;
  bool detecting_ = false;
  bool applying_ = false;
  QMargins pendingCrop_;
  QStringList pendingFiles_;
  std::vector<int> pendingRows_;
};
