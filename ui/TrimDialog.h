#pragma once
// The trim dialog (caption "Trim"): the part of a file-list row's file that
// is converted, as a start and an end time in whole seconds, chosen over a
// preview of the file that plays in the dialog. Ok hands the choice to the
// list's model, which stores it in the row (or every checked row).
//
// Threads: the user-interface thread; the preview decodes on its player's
// worker.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/desktop/FileListModel.h"
#include "app/desktop/PreviewPlayer.h"
#include "app/desktop/TrimRules.h"
#include "ui/PreviewView.h"

class TfrmTrim : public QDialog {
  Q_OBJECT
public:
  explicit TfrmTrim(QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // Shows the dialog modally for a row of the list; the result of exec().
  int Edit(TFileListModel& rows, int row);
  // What showing does, without showing: loads the row and its file. The
  // model must outlive the dialog's use of it.
  void Load(TFileListModel& rows, int row);

  TPreviewPlayer& Player() { return player_; }
  const TTrimTimes& Times() const { return times_; }

  TPreviewView* preview;
  QLabel* lblSourceName;
  QLabel* lblLength;
  QLineEdit* maskedtStartTime;
  QLineEdit* maskedtEndTime;
  QLineEdit* maskedtLength;
  QPushButton* btnStartHere;
  QPushButton* btnEndHere;
  QPushButton* btnReset;
  QCheckBox* ckApplyAll;
  QPushButton* btnDefault;
  QPushButton* btnOk;
  QPushButton* btnCancel;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

private:
  void OnLoaded(const TPreviewFile& file);
  void PlayClick();
  void PauseClick();
  void LeaveStart();
  void LeaveEnd();
  void ShowCheck(const TTrimFieldCheck& check, QLineEdit* field);
  void ResetClick();
  void OkClick();
  void SetHere(QLineEdit* field);
  TFileRow* CurrentRow();

  TPreviewPlayer player_;
  TFileListModel* rows_ = nullptr;
  int row_ = -1;
  TTrimTimes times_;
  bool rowTrimmed_ = false;
  bool checking_ = false;
};
