#pragma once
// The watermark dialog: a text, a picture and a half-transparent corner
// picture for the selected row of the file list, or for every checked row.
// Ok stores them in the rows' records; the conversion draws them.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <functional>

#include "app/desktop/FileListModel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TFileDescriber;
struct TFileDescription;

class TfrmWaterMark : public QDialog {
  Q_OBJECT
public:
  explicit TfrmWaterMark(QWidget* parent = nullptr);

  // Shows the selected row's watermark (the first row's when none is
  // selected) and shows the dialog modally; true after Ok stored it.
  bool Execute(TFileListModel& rows);
  // What showing does, without waiting for the window to close. The list
  // must outlive the dialog's use of it.
  void LoadRows(TFileListModel& rows);

  // The watermark the controls describe.
  TWatermark Watermark() const;
  void SetWatermark(const TWatermark& watermark);
  // The video size positions are checked against; 0 x 0 while unknown.
  void SetVideoSize(int width, int height);
  int VideoWidth() const { return videoWidth_; }
  int VideoHeight() const { return videoHeight_; }

  // Asks for a picture file; an empty answer changes nothing. The default is
  // a file-open dialog for PNG, JPEG and BMP pictures.
  void SetPictureChooser(std::function<QString(QWidget*, const QString& current)> chooser) {
    choosePicture_ = std::move(chooser);
  }

  QLabel* lblSourceName = nullptr;
  QCheckBox* ckAddText = nullptr;
  QLineEdit* edtAddText = nullptr;
  QSpinBox* edtPosX = nullptr;
  QSpinBox* edtPosY = nullptr;
  QCheckBox* ckTextScrolling = nullptr;
  QCheckBox* ckAddImage = nullptr;
  QLineEdit* edtAddImage = nullptr;
  QSpinBox* edtImagePosX = nullptr;
  QSpinBox* edtImagePosY = nullptr;
  QPushButton* btnBrows = nullptr;
  QCheckBox* ckImageDancing = nullptr;
  QCheckBox* ckAddWatermark = nullptr;
  QLineEdit* edtAddWatermark = nullptr;
  QPushButton* btnBrows1 = nullptr;
  QCheckBox* ckApplyToChecked = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

signals:
  // Ok stored the watermark in these rows.
  void WatermarkStored(const QList<int>& rows);

private slots:
  void btnDefaultClick();
  void btnOkClick();

private:
  void EnableGroups();
  // The reason the controls cannot be stored, or empty.
  QString Problem() const;

  TFileListModel* rows_ = nullptr;
  int row_ = -1;
  int videoWidth_ = 0;
  int videoHeight_ = 0;
  TFileDescriber* describer_ = nullptr;
  std::function<QString(QWidget*, const QString&)> choosePicture_;
};
