#pragma once
// The file information dialog: name, duration, container, the first video
// and audio stream of the selected file, a list of all its streams, and the
// libraries' whole description of it. The description is worked out
// on a worker thread; the fields fill in when it arrives.
//
// Threads: the user-interface thread.
#include <QDialog>

#include "app/desktop/FileDescription.h"
#include "app/desktop/LoudnessMeter.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TfrmFileInfo : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFileInfo(QWidget* parent = nullptr);

  // Clears the fields, starts describing the file (an empty name: the list
  // is empty, nothing more is shown) and shows the dialog modally.
  void Execute(const QString& fileName);
  // What showing does, without waiting for the window to close.
  void LoadFile(const QString& fileName);
  // Fills every field from a description.
  void ShowDescription(const TFileDescription& description);
  // The description has not arrived yet.
  bool Describing() const { return describer_->Busy(); }
  bool MeasuringLoudness() const { return loudness_->Busy(); }

  QLabel* lblSourceName = nullptr;
  QLabel* lblFileLength = nullptr;
  QLineEdit* edtFormat = nullptr;
  QLineEdit* edtResloution = nullptr;
  QLineEdit* edtFrameRate = nullptr;
  QLineEdit* edtTotalFrame = nullptr;
  QLineEdit* edtBitRate = nullptr;
  QLineEdit* edtAudioForamt = nullptr;
  QLineEdit* edtSampleRate = nullptr;
  QLineEdit* edtChannel = nullptr;
  QLineEdit* edtAudioBitRate = nullptr;
  QListWidget* lstStreams = nullptr;  // every stream of the file, one line each
  // The libraries' description of the file and its streams.
  QPlainTextEdit* mmoDetails = nullptr;
  QPushButton* btn1 = nullptr;
  // The file's loudness and true peak, measured on a worker when asked.
  QLineEdit* edtLoudness = nullptr;
  QPushButton* btnMeasureLoudness = nullptr;

signals:
  // The fields show the description of the file last asked for.
  void DescriptionShown();

private:
  void ClearFields();

  TFileDescriber* describer_ = nullptr;
  TLoudnessMeter* loudness_ = nullptr;
  QString fileName_;
};
