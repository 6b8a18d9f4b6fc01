#pragma once
// The tracks dialog: which audio and subtitle tracks of the selected row's
// source the output keeps, and the subtitle track burnt into the picture.
// "Apply to all checked rows" stores the choice by language, so that every
// checked file keeps its tracks of the same languages. The source's streams
// are described on a worker thread; the lists fill in when they arrive.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <vector>

#include "app/TrackChoice.h"
#include "app/desktop/FileListModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TFileDescriber;
struct TFileDescription;

class TfrmTracks : public QDialog {
  Q_OBJECT
public:
  explicit TfrmTracks(QWidget* parent = nullptr);

  // Shows the selected row's choice (the first row's when none is selected)
  // and shows the dialog modally; true after Ok stored it.
  bool Execute(TFileListModel& rows);
  // What showing does, without waiting for the window to close. The list
  // must outlive the dialog's use of it.
  void LoadRows(TFileListModel& rows);
  // Fills the lists from a description of the row's source.
  void ShowStreams(const std::vector<TStreamDescription>& streams);
  bool Describing() const;

  // The choice the controls describe (byLanguage: as Apply to all stores it).
  TTrackChoice Choice(bool byLanguage) const;

  QLabel* lblSourceName = nullptr;
  QListWidget* lstAudio = nullptr;
  QListWidget* lstSubtitles = nullptr;
  QComboBox* cbBurn = nullptr;
  QCheckBox* ckApplyToChecked = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

signals:
  // Ok stored the choice in these rows.
  void TracksStored(const QList<int>& rows);

private slots:
  void btnOkClick();

private:
  TFileListModel* rows_ = nullptr;
  int row_ = -1;
  std::vector<TStreamDescription> streams_;
  TTrackChoice shown_;
  TFileDescriber* describer_ = nullptr;
};
