/*
 * The settings dialog for one output format's picks. LoadFormat fills the lists from the format
 * profile and selects the saved picks, or the profile's defaults when the format has never been
 * saved. Changing the format, Default, the rate-control list and the encoder lists all end in the
 * same chain of enable rules: RefreshListStates, then ApplyVideoRule, then ApplyRateRule, then
 * ApplyCopyRule, where each later rule can override an earlier one. btnOkClick checks the fit
 * size, saves the list picks together with the fit size and loudness, then emits FormatChosen and
 * closes.
 */
#include "ui/SettingsDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/FitSize.h"
#include "app/IniFile.h"
#include "ui/FormatListSeparator.h"
#include "ui/MessageBoxes.h"

namespace {

struct TListLabel {
  TFormatList List;
  const char* Label;  // with its mnemonic
  const char* Name;   // accessible name: the label without mnemonic and colon
};

QComboBox* MakeList(const QString& objectName, const QString& accessibleName) {
  // Created without a parent; the layout it is added to gives it one.
  auto* list = new QComboBox;
  list->setObjectName(objectName);
  list->setAccessibleName(accessibleName);
  list->setMinimumWidth(105);
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return list;
}

QLabel* MakeLabel(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  // The buddy makes the label's mnemonic move focus to the list.
  label->setBuddy(buddy);
  return label;
}

std::vector<std::string> FormatTexts() {
  std::vector<std::string> texts;
  FillFormatList(texts);
  return texts;
}

}  // namespace

TfrmSettings::TfrmSettings(const TGlobalObject& global, QWidget* parent) : QDialog(parent), global_(global) {
  setObjectName("TfrmSettings");
  setWindowTitle(tr("Settings"));

  cbOutputFormat = MakeList("cbOutputFormat", tr("Output Format"));
  cbOutputFormat->setMinimumWidth(331);
  // The whole format list is shown without scrolling, since the visible count equals the item
  // count.
  for (const std::string& text : FormatTexts()) cbOutputFormat->addItem(QString::fromStdString(text));
  cbOutputFormat->setMaxVisibleItems(cbOutputFormat->count());
  DecorateFormatList(cbOutputFormat);
  MarkUnavailableFormats(cbOutputFormat, global_);

  // lists_ is indexed by TFormatList, so the later loops over kFormatListCount reach every one of
  // these lists.
  lists_[flVideoSize] = MakeList("cmbVideoSize", tr("Resloution"));
  lists_[flVideoBitRate] = MakeList("cmbVideoBitRate", tr("Video BitRate (Kbps)"));
  lists_[flVideoEncoder] = MakeList("cmbVideoEncoder", tr("Video Encoder"));
  lists_[flFrameRate] = MakeList("cmbFrameRate", tr("FrameRate (Fps)"));
  lists_[flSampleRate] = MakeList("cmbSamplerate", tr("SampleRate (Hz)"));
  lists_[flChannel] = MakeList("cmbChannel", tr("Channel"));
  lists_[flAudioEncoder] = MakeList("cmbAudioEncoder", tr("Audio Encoder"));
  lists_[flAudioBitRate] = MakeList("cmbAudioBitRate", tr("Audio BitRate (Kbps)"));
  lists_[flVolume] = MakeList("cmbVolume", tr("Volume"));
  lists_[flRateControl] = MakeList("cmbRateControl", tr("Rate control"));
  lists_[flQuality] = MakeList("cmbQuality", tr("Quality"));
  lists_[flPreset] = MakeList("cmbPreset", tr("Speed preset"));
  lists_[flVideoSize]->setToolTip(
      tr("Original: the source's own size, as it is shown (pixel shape and rotation applied), "
         "without black bars.\n1080p and the like name the short side: a portrait video stays portrait."));
  lists_[flFrameRate]->setToolTip(
      tr("Original: the source's own frame rate; every picture passes unchanged."));
  lists_[flRateControl]->setToolTip(
      tr("Bit rate: the chosen video bit rate.\nConstant quality: the same quality throughout, at the "
         "size the picture needs."));
  lists_[flQuality]->setToolTip(
      tr("The encoder's quality scale: CRF for H.264, H.265, VP9 and AV1 (lower is better and larger), "
         "q for MPEG-4; the compression level for FLAC, the quality level for Vorbis."));
  lists_[flPreset]->setToolTip(
      tr("The encoder's speed: slower presets make smaller files at the same quality."));

  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(MakeLabel(tr("Output &Format:"), cbOutputFormat));
  formatRow->addWidget(cbOutputFormat, 1);

  grpbxVideo = new QGroupBox(tr("Video Options"));
  grpbxVideo->setObjectName("grpbxVideo");
  auto* video = new QGridLayout(grpbxVideo);
  video->addWidget(MakeLabel(tr("Re&sloution:"), lists_[flVideoSize]), 0, 0);
  video->addWidget(lists_[flVideoSize], 0, 1);
  video->addWidget(MakeLabel(tr("&BitRate (Kbps):"), lists_[flVideoBitRate]), 0, 2);
  video->addWidget(lists_[flVideoBitRate], 0, 3);
  video->addWidget(MakeLabel(tr("&Encoder:"), lists_[flVideoEncoder]), 1, 0);
  video->addWidget(lists_[flVideoEncoder], 1, 1);
  video->addWidget(MakeLabel(tr("Fr&ameRate (Fps):"), lists_[flFrameRate]), 1, 2);
  video->addWidget(lists_[flFrameRate], 1, 3);
  // The list columns keep at least the lists' own minimum width of 105.
  video->setColumnMinimumWidth(1, 105);
  video->setColumnMinimumWidth(3, 105);
  video->setHorizontalSpacing(12);

  grpbxQuality = new QGroupBox(tr("Quality Options"));
  grpbxQuality->setObjectName("grpbxQuality");
  auto* quality = new QGridLayout(grpbxQuality);
  quality->addWidget(MakeLabel(tr("Ra&te control:"), lists_[flRateControl]), 0, 0);
  quality->addWidget(lists_[flRateControl], 0, 1);
  quality->addWidget(MakeLabel(tr("&Quality:"), lists_[flQuality]), 0, 2);
  quality->addWidget(lists_[flQuality], 0, 3);
  quality->addWidget(MakeLabel(tr("S&peed preset:"), lists_[flPreset]), 1, 0);
  quality->addWidget(lists_[flPreset], 1, 1);
  cmbFitSize = MakeList("cmbFitSize", "Fit into size");
  // Editable, so any size can be typed beside the preset items; btnOkClick checks the typed text
  // before anything is saved.
  cmbFitSize->setEditable(true);
  cmbFitSize->addItems({"Off", "10 MB", "25 MB", "50 MB", "100 MB", "700 MB"});
  cmbFitSize->setToolTip(
      "The size each output is fitted into: the video bit rate is worked out from the length, the sound and "
      "the container, and encoded in two passes. Type any size (K, M or G).");
  quality->addWidget(MakeLabel("Fit into si&ze:", cmbFitSize), 1, 2);
  quality->addWidget(cmbFitSize, 1, 3);
  quality->setColumnMinimumWidth(1, 105);
  quality->setColumnMinimumWidth(3, 105);
  quality->setHorizontalSpacing(12);

  grpbxAudio = new QGroupBox(tr("Audio Options"));
  grpbxAudio->setObjectName("grpbxAudio");
  auto* audio = new QGridLayout(grpbxAudio);
  audio->addWidget(MakeLabel(tr("Sample&Rate (Hz):"), lists_[flSampleRate]), 0, 0);
  audio->addWidget(lists_[flSampleRate], 0, 1);
  audio->addWidget(MakeLabel(tr("C&hannel:"), lists_[flChannel]), 0, 2);
  audio->addWidget(lists_[flChannel], 0, 3);
  audio->addWidget(MakeLabel(tr("E&ncoder:"), lists_[flAudioEncoder]), 1, 0);
  audio->addWidget(lists_[flAudioEncoder], 1, 1);
  audio->addWidget(MakeLabel(tr("B&itRate (Kbps):"), lists_[flAudioBitRate]), 1, 2);
  audio->addWidget(lists_[flAudioBitRate], 1, 3);
  audio->addWidget(MakeLabel(tr("&Volume:"), lists_[flVolume]), 2, 0);
  audio->addWidget(lists_[flVolume], 2, 1);
  cmbLoudness = MakeList("cmbLoudness", "Normalise loudness");
  // Each item after "Off" starts with its LUFS number and a space. LoadFitAndLoudness matches on
  // that prefix, and SaveFitAndLoudness stores that first word, for example "-23".
  cmbLoudness->addItems(
      {"Off", "-23 LUFS (broadcast)", "-16 LUFS (speech, web)", "-14 LUFS (music streaming)"});
  cmbLoudness->setToolTip(
      "Measures the sound first, then brings it to this loudness with its true peak at most -1 dBTP.");
  audio->addWidget(MakeLabel("Normalise &loudness:", cmbLoudness), 2, 2);
  audio->addWidget(cmbLoudness, 2, 3);
  audio->setColumnMinimumWidth(1, 105);
  audio->setColumnMinimumWidth(3, 105);
  audio->setHorizontalSpacing(12);

  btnDefault = new QPushButton(tr("&Default"));
  btnOk = new QPushButton(tr("&Ok"));
  btnCancel = new QPushButton(tr("&Cancel"));
  btnDefault->setObjectName("btnDefault");
  btnOk->setObjectName("btnOk");
  btnCancel->setObjectName("btnCancel");
  // Ok is the default button, so Return accepts through btnOkClick.
  btnOk->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {btnDefault, btnOk, btnCancel}) {
    button->setMinimumSize(80, 27);
    // The accessible name drops the mnemonic sign; "&Default" becomes "Default".
    button->setAccessibleName(button->text().remove('&'));
    buttons->addWidget(button);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(formatRow);
  layout->addWidget(grpbxVideo);
  layout->addWidget(grpbxQuality);
  layout->addWidget(grpbxAudio);
  layout->addLayout(buttons);
  // SetFixedSize keeps the dialog at the size its contents need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Reading order: format, video lists row by row, audio lists, buttons.
  QWidget* order[] = {cbOutputFormat,
                      lists_[flVideoSize],
                      lists_[flVideoBitRate],
                      lists_[flVideoEncoder],
                      lists_[flFrameRate],
                      lists_[flRateControl],
                      lists_[flQuality],
                      lists_[flPreset],
                      cmbFitSize,
                      lists_[flSampleRate],
                      lists_[flChannel],
                      lists_[flAudioEncoder],
                      lists_[flAudioBitRate],
                      lists_[flVolume],
                      cmbLoudness,
                      btnDefault,
                      btnOk,
                      btnCancel};
  // Each widget in order is chained to the next, so Tab follows the array from the format list to
  // Cancel.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // User changes of format reset the lists to the new profile; LoadFormat blocks this signal while
  // it sets the format.
  connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, &TfrmSettings::cbOutputFormatChange);
  // A rate-control change reruns only the rate and copy rules.
  connect(lists_[flRateControl], &QComboBox::currentIndexChanged, this, [this] { ApplyRateRule(); });
  // Leaving "Copy" gives the lists back as the profile offers them.
  for (TFormatList encoder : {flVideoEncoder, flAudioEncoder})
    connect(lists_[encoder], &QComboBox::currentIndexChanged, this, [this] { RefreshListStates(); });
  connect(btnDefault, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {

// Size, video bit rate and frame rate are offered unless "null"; the others
// also need a text that is not empty.
bool ListOffered(TFormatList list, const TProfileList& entry) {
  const bool plain = list == flVideoSize || list == flVideoBitRate || list == flFrameRate;
  // Video size, video bit rate and frame rate count as offered unless null; every other list must
  // also be offered by its entry.
  return plain ? !entry.IsNull() : entry.Offered();
}

}  // namespace

TFormatProfile TfrmSettings::ReadProfile(int formatIndex) const {
  // The format file is opened again on each call, so every read sees its current contents.
  const TIniFile profileFile(global_.FormatIniFile());
  return ReadFormatProfile(profileFile, formatIndex);
}

int TfrmSettings::FormatIndex() const {
  return cbOutputFormat->currentIndex();
}

void TfrmSettings::FillList(TFormatList list, const TFormatProfile& profile) {
  QComboBox* box = lists_[list];
  const TProfileList& entry = profile.List(list);
  // Clearing and refilling the encoder lists emits currentIndexChanged, which runs
  // RefreshListStates on shown_; this is why callers set shown_ before filling.
  box->clear();
  for (const std::string& item : entry.Items) box->addItem(QString::fromStdString(item));
  // Any pick made while filling is replaced by the caller's Select.
  box->setEnabled(ListOffered(list, entry));
}

void TfrmSettings::Select(TFormatList list, int index) {
  QComboBox* box = lists_[list];
  // An index beyond the items leaves the list without a selection.
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
  // The whole list opens without scrolling, and a list with no items still gets a visible count of
  // 1.
  box->setMaxVisibleItems(std::max(1, box->count()));
}

void TfrmSettings::RefreshListStates() {
  for (int i = 0; i < kFormatListCount; ++i) {
    const TFormatList list = static_cast<TFormatList>(i);
    // Offered is judged from shown_, the profile last read, not from the items now in the lists.
    lists_[list]->setEnabled(ListOffered(list, shown_.List(list)));
  }
  ApplyVideoRule();
}

void TfrmSettings::ApplyVideoRule() {
  // A format whose video encoder list is empty has no video, so its video lists are greyed.
  // Otherwise these four are enabled, whatever RefreshListStates decided for them.
  const bool video = lists_[flVideoEncoder]->count() > 0;
  for (TFormatList list : {flVideoSize, flVideoBitRate, flFrameRate, flVideoEncoder})
    lists_[list]->setEnabled(video);
  ApplyRateRule();
}

void TfrmSettings::ApplyRateRule() {
  // Under constant quality the bit rate is not used, and the other way round.
  const QComboBox* rate = lists_[flRateControl];
  // Nothing changes while the rate-control list is empty or has no pick.
  if (rate->count() > 0 && rate->currentIndex() >= 0) {
    const bool quality = rate->currentText().toStdString() == kRateQuality;
    const bool video = lists_[flVideoEncoder]->count() > 0;
    if (video) lists_[flVideoBitRate]->setEnabled(!quality);
    // Without video, the quality list stays enabled under either rate control, because it then
    // applies to the sound encoder.
    if (lists_[flQuality]->count() > 0) lists_[flQuality]->setEnabled(quality || !video);
  }
  // The copy rule runs last because it only disables lists and must not be undone by the rules
  // before it.
  ApplyCopyRule();
}

void TfrmSettings::ApplyCopyRule() {
  // A copied stream keeps its pictures or sound as they are: the lists that
  // shape them are greyed (they still apply where a row's stream must be
  // encoded after all, e.g. when it is cropped).
  auto copied = [this](TFormatList encoder, bool video) {
    const QComboBox* box = lists_[encoder];
    // An encoder list without a pick never counts as copying.
    if (box->currentIndex() < 0) return false;
    const std::string name = box->currentText().toStdString();
    const std::optional<std::string> codec =
        video ? VideoEncoderForDisplayName(name) : AudioEncoderForDisplayName(name);
    return codec && *codec == "copy";
  };
  if (copied(flVideoEncoder, true))
    for (TFormatList list : {flVideoSize, flVideoBitRate, flFrameRate, flRateControl, flQuality, flPreset})
      lists_[list]->setEnabled(false);
  if (copied(flAudioEncoder, false))
    for (TFormatList list : {flSampleRate, flAudioBitRate, flChannel, flVolume})
      lists_[list]->setEnabled(false);
}

void TfrmSettings::LoadFormat(int formatIndex) {
  // An index outside the formats falls back to the first format.
  if (formatIndex < 0 || formatIndex >= kFormatCount) formatIndex = 0;
  {
    // The blocker keeps cbOutputFormatChange from running, since it would replace the saved picks
    // with the profile defaults and reset fit size and loudness.
    const QSignalBlocker quiet(cbOutputFormat);
    cbOutputFormat->setCurrentIndex(formatIndex);
  }
  const TFormatProfile profile = ReadProfile(formatIndex);
  // shown_ is set before filling because the fill's signals read it.
  shown_ = profile;
  for (int i = 0; i < kFormatListCount; ++i) FillList(static_cast<TFormatList>(i), profile);

  // The saved picks; a format never saved shows the picks it converts with,
  // the profile's defaults.
  const TIniFile mainFile(global_.MainIniFile());
  const TFormatChoices choices = mainFile.SectionExists(FormatSection(formatIndex))
                                     ? SavedFormatChoices(profile, mainFile)
                                     : DefaultFormatChoices(profile);
  for (TFormatList list :
       {flVideoSize, flVideoBitRate, flFrameRate, flVideoEncoder, flSampleRate, flAudioBitRate, flChannel,
        flVolume, flAudioEncoder, flRateControl, flQuality, flPreset}) {
    // A saved index that no longer fits the list's items leaves that list without a pick.
    Select(list, choices[list].Index);
  }
  // The enable rules run after every list holds its pick, because the rate and copy rules read the
  // picks.
  ApplyVideoRule();
  LoadFitAndLoudness(formatIndex);
}

void TfrmSettings::LoadFitAndLoudness(int formatIndex) {
  const TIniFile mainFile(global_.MainIniFile());
  const std::string size = ReadFormatKey(mainFile, formatIndex, formatkeys::ParaFitSize);
  const std::optional<int64_t> bytes = ParseFitSize(size);
  // An empty or unparsable stored size shows as "Off".
  cmbFitSize->setCurrentText(bytes ? QString::fromStdString(FitSizeText(*bytes)) : QString("Off"));
  const std::optional<float> lufs =
      ParseLoudnessTarget(ReadFormatKey(mainFile, formatIndex, formatkeys::ParaLoudness));
  int pick = 0;
  for (int i = 1; i < cmbLoudness->count(); ++i)
    if (lufs && cmbLoudness->itemText(i).startsWith(QString::number(static_cast<int>(*lufs)) + " ")) pick = i;
  cmbLoudness->setCurrentIndex(pick);
}

void TfrmSettings::SaveFitAndLoudness(int formatIndex) {
  // The typed size is trimmed before parsing; text that does not parse is saved as an empty value.
  const std::optional<int64_t> bytes = ParseFitSize(cmbFitSize->currentText().trimmed().toStdString());
  TIniFile mainFile(global_.MainIniFile());
  const QString loudness =
      cmbLoudness->currentIndex() > 0 ? cmbLoudness->currentText().section(' ', 0, 0) : "";
  // A format that never had them keeps its section as it was.
  auto write = [&](const TFormatKey& key, const std::string& value) {
    const std::string section = FormatSection(formatIndex);
    // An empty value is written only over a key that already exists, so clearing a value erases it
    // but adds no empty keys to a format that never had them.
    if (!value.empty() || mainFile.ValueExists(section, std::string(key.Key)))
      mainFile.WriteString(section, std::string(key.Key), value);
  };
  // Stored like a row's fit size: whole kilobytes with "K".
  write(formatkeys::ParaFitSize, bytes ? std::to_string(*bytes / 1024) + "K" : std::string());
  write(formatkeys::ParaLoudness, loudness.toStdString());
}

bool TfrmSettings::Execute(int formatIndex) {
  LoadFormat(formatIndex);
  // Modal: true only when Ok accepted the dialog.
  return exec() == QDialog::Accepted;
}

void TfrmSettings::cbOutputFormatChange(int index) {
  // An index of -1 comes from a list without a pick and is ignored.
  if (index < 0) return;
  const TFormatProfile profile = ReadProfile(index);
  // Set before filling, because the encoder lists' signals read shown_.
  shown_ = profile;
  // The volume list keeps its items and its pick.
  for (TFormatList list : {flVideoSize, flVideoBitRate, flFrameRate, flVideoEncoder, flAudioBitRate,
                           flSampleRate, flAudioEncoder, flChannel, flRateControl, flQuality, flPreset}) {
    FillList(list, profile);
  }
  for (TFormatList list : {flVideoSize, flFrameRate, flVideoBitRate, flVideoEncoder, flAudioBitRate,
                           flChannel, flSampleRate, flAudioEncoder, flRateControl, flQuality, flPreset}) {
    Select(list, profile.List(list).DefaultIndex);
  }
  ApplyVideoRule();
  // Fit size and loudness start at "Off" for a newly chosen format.
  cmbFitSize->setCurrentText("Off");
  cmbLoudness->setCurrentIndex(0);
}

void TfrmSettings::btnDefaultClick() {
  // The lists keep their items; only the picks return to the profile defaults, the volume list's
  // included.
  const TFormatProfile profile = ReadProfile(FormatIndex());
  for (TFormatList list :
       {flVideoSize, flFrameRate, flVideoBitRate, flVideoEncoder, flAudioBitRate, flChannel, flVolume,
        flSampleRate, flAudioEncoder, flRateControl, flQuality, flPreset}) {
    Select(list, profile.List(list).DefaultIndex);
  }
  // Unlike a format change, this also re-judges which lists are offered, from shown_.
  RefreshListStates();
  cmbFitSize->setCurrentText("Off");
  cmbLoudness->setCurrentIndex(0);
}

void TfrmSettings::btnOkClick() {
  TFormatChoices choices;
  choices.FormatIndex = FormatIndex();
  const std::string size = cmbFitSize->currentText().trimmed().toStdString();
  // Empty text and "off" in any letter case pass the check; any other text must parse as a size,
  // or an error is shown and the dialog stays open with nothing saved.
  if (!size.empty() && QString::fromStdString(size).compare("off", Qt::CaseInsensitive) != 0 &&
      !ParseFitSize(size)) {
    ShowError(this, QString::fromStdString(global_.ProductName()),
              QString("\"%1\" is no size: type megabytes above 0, or a number with K, M or G (e.g. 25 MB).")
                  .arg(QString::fromStdString(size)));
    return;
  }
  for (int i = 0; i < kFormatListCount; ++i) {
    const QComboBox* box = lists_[i];
    // Lists without a pick leave their entry in choices as it was constructed.
    if (box->currentIndex() >= 0) choices.Lists[i] = {box->currentIndex(), box->currentText().toStdString()};
  }
  try {
    SaveFormatChoices(global_, choices);
    // Fit size and loudness are written only after the list picks have been saved; if that save
    // throws, they are not written.
    SaveFitAndLoudness(choices.FormatIndex);
  } catch (const std::exception& e) {
    // The keys stored before the failing value stay; the dialog stays open
    // so another value can be picked.
    ShowError(this, QString::fromStdString(global_.ProductName()),
              QString(tr("The settings could not be stored: %1")).arg(QString::fromUtf8(e.what())));
    return;
  }
  // FormatChosen is emitted before the dialog closes, with the format index just saved.
  emit FormatChosen(choices.FormatIndex);
  accept();
}
