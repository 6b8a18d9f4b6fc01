#pragma once
// The preferences dialog: the snapshot folder, sizes, formats and JPEG
// quality, the work priority of the next batch, the deinterlacing of the
// next jobs and whether the log shows technical details, in section
// "settings" of
// the main settings file. Only Ok writes, except a folder chosen with
// "Brows", which is written at once.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <functional>

#include "app/Settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class TfrmPreference : public QDialog {
  Q_OBJECT
public:
  TfrmPreference(const TGlobalObject& global, QWidget* parent = nullptr);

  // Reads the settings into the controls and shows the dialog modally; true
  // after Ok.
  bool Execute();
  // What showing does: the controls from the stored settings.
  void LoadSettings();

  // Asks for a folder starting at folder and puts the choice into folder
  // (a chooser may store it under key itself); false when nothing was
  // chosen. The dialog stores a new folder at once. The default is the
  // program's folder chooser.
  using TFolderChooser =
      std::function<bool(QWidget* parent, const TGlobalObject&, const TSettingKey& key, QString& folder)>;
  void SetFolderChooser(TFolderChooser chooser) { chooseFolder_ = std::move(chooser); }
  // Opens a folder in the file manager. The default asks the desktop.
  void SetFolderOpener(std::function<void(const QString&)> opener) { openFolder_ = std::move(opener); }

  // The priority the radio group shows: 0 Idle, 1 Normal, 2 Lower, 3 Lowest;
  // -1 for none.
  int Priority() const;

  QLineEdit* edtSnapDirectory = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnBrows = nullptr;
  QCheckBox* ckFullSize = nullptr;
  QCheckBox* ckSmallSize = nullptr;
  QCheckBox* ckBmp = nullptr;
  QCheckBox* ckJpg = nullptr;
  QSpinBox* spedCmp = nullptr;
  QSlider* trcCmp = nullptr;
  QButtonGroup* rdGrpPriority = nullptr;
  // Which pictures the next jobs deinterlace; each item's data is its stored
  // mode ("auto", "on", "off").
  QComboBox* cbDeinterlace = nullptr;
  // The log pane also shows the media libraries' own lines.
  QCheckBox* ckTechnicalDetails = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

private slots:
  void btnOpenClick();
  void btnBrowsClick();
  void btnDefaultClick();
  void btnOkClick();

private:
  // A click that leaves both boxes of a pair off turns the clicked one on
  // again.
  void KeepOneOf(QCheckBox* clicked, QCheckBox* other);
  void SetPriority(int index);
  // Shows a stored mode; anything unknown shows the default.
  void SetDeinterlace(const std::string& stored);
  void SetQuality(int value);

  const TGlobalObject& global_;
  TFolderChooser chooseFolder_;
  std::function<void(const QString&)> openFolder_;
};
