#pragma once
// The format settings dialog: for one output format, the values its profile
// offers in its lists, the user's pick of each, and OK storing the picks in
// the main settings file by the profile save rules.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <array>

#include "app/FormatProfiles.h"

class QComboBox;
class QGroupBox;
class QPushButton;

class TfrmSettings : public QDialog {
  Q_OBJECT
public:
  TfrmSettings(const TGlobalObject& global, QWidget* parent = nullptr);

  // Shows the dialog modally for format formatIndex (the main window's
  // format); true when OK stored the picks (FormatChosen has then told the
  // chosen format).
  bool Execute(int formatIndex);
  // What showing does before the dialog appears: the format list with
  // formatIndex selected, the nine lists of its profile and the picks saved
  // for it (a format never saved: the profile's default picks).
  void LoadFormat(int formatIndex);

  // The format the dialog shows.
  int FormatIndex() const;
  QComboBox* List(TFormatList list) const { return lists_[list]; }
  QComboBox* cbOutputFormat = nullptr;
  QGroupBox* grpbxVideo = nullptr;
  QGroupBox* grpbxQuality = nullptr;
  QGroupBox* grpbxAudio = nullptr;
  // The size the outputs are fitted into (editable: "Off" or a size such
  // as "25 MB") and the loudness they are brought to.
  QComboBox* cmbFitSize = nullptr;
  QComboBox* cmbLoudness = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

signals:
  // OK stored the picks of this format: the main window selects it.
  void FormatChosen(int formatIndex);

private slots:
  void cbOutputFormatChange(int index);
  void btnDefaultClick();
  void btnOkClick();

private:
  // Refills a list from the profile and applies its enable rule.
  void FillList(TFormatList list, const TFormatProfile& profile);
  void Select(TFormatList list, int index);
  // The four video lists follow the encoder list: enabled when it has items.
  void ApplyVideoRule();
  // Constant quality leaves the video bit rate unused and the quality in
  // use; the bit rate the other way round.
  void ApplyRateRule();
  // "Copy" in an encoder list greys the lists that shape that stream.
  void ApplyCopyRule();
  // Every list enabled as the shown profile offers it, then the rules above.
  void RefreshListStates();
  TFormatProfile ReadProfile(int formatIndex) const;
  // The size and loudness picks of a format, as stored and as shown.
  void LoadFitAndLoudness(int formatIndex);
  // Stores them (the size checked before).
  void SaveFitAndLoudness(int formatIndex);

  const TGlobalObject& global_;
  TFormatProfile shown_;  // the profile of the format the lists show
  std::array<QComboBox*, kFormatListCount> lists_{};
};
