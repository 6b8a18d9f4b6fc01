/*
 * Builds the preferences dialog in code and moves values between its controls and the stored
 * settings through global_. Execute fills the controls with LoadSettings and then runs the dialog
 * modally. Ok writes every control back and accepts, Cancel rejects without writing, and Default
 * only resets the controls. Signal connections stop both boxes of a pair from being off, keep the
 * quality spin box and slider equal, and enable them with the JPEG box. The folder chooser and
 * opener are replaceable functions, and a folder chosen with Brows is written at once.
 */
#include "ui/PreferencesDialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/FolderChooser.h"

namespace {

// The JPEG quality that Default puts back, within the controls' range of 1 to 100.
constexpr int kDefaultQuality = 20;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

QCheckBox* MakeCheckBox(const QString& text, const QString& name) {
  auto* box = new QCheckBox(text);
  box->setObjectName(name);
  // The '&' only marks the mnemonic letter, so it is removed from the name that accessibility
  // tools read out.
  box->setAccessibleName(QString(text).remove('&'));
  return box;
}

QPushButton* MakeButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setAccessibleName(QString(text).remove('&'));
  button->setMinimumSize(80, 27);
  return button;
}

}  // namespace

TfrmPreference::TfrmPreference(const TGlobalObject& global, QWidget* parent)
    : QDialog(parent),
      global_(global),
      chooseFolder_(ChooseFolderFor),
      openFolder_([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {
  setObjectName("TfrmPreference");
  setWindowTitle(tr("Preference"));

  edtSnapDirectory = new QLineEdit;
  edtSnapDirectory->setObjectName("edtSnapDirectory");
  edtSnapDirectory->setReadOnly(true);
  edtSnapDirectory->setAccessibleName(tr("Snapshot folder"));
  edtSnapDirectory->setMinimumWidth(260);
  edtSnapDirectory->setBackgroundRole(QPalette::Button);
  btnOpen = MakeButton(tr("&Open"), "btnOpen");
  btnBrows = MakeButton(tr("&Brows"), "btnBrows");

  ckFullSize = MakeCheckBox(tr("&Full Size"), "ckFullSize");
  ckSmallSize = MakeCheckBox(tr("&Small Size"), "ckSmallSize");
  ckBmp = MakeCheckBox(tr("B&MP"), "ckBmp");
  ckJpg = MakeCheckBox(tr("&JPG"), "ckJpg");

  spedCmp = new QSpinBox;
  spedCmp->setObjectName("spedCmp");
  spedCmp->setRange(1, 100);
  // Arrows only: the value cannot be typed.
  spedCmp->findChild<QLineEdit*>()->setReadOnly(true);
  spedCmp->setToolTip(tr("From 1 (the smallest file) to 100 (the best picture)"));
  spedCmp->setAccessibleName(tr("Jpg Compression Quality"));
  trcCmp = new QSlider(Qt::Horizontal);
  trcCmp->setObjectName("trcCmp");
  trcCmp->setRange(1, 100);
  trcCmp->setTickInterval(10);
  trcCmp->setTickPosition(QSlider::TicksBelow);
  trcCmp->setAccessibleName(tr("Jpg Compression Quality slider"));
  trcCmp->setMinimumWidth(180);

  auto* snapshot = new QGroupBox(tr("Snapshot"));
  auto* grid = new QGridLayout(snapshot);
  auto* folderLabel = new QLabel(tr("Snapsho&t folder:"));
  folderLabel->setBuddy(edtSnapDirectory);
  grid->addWidget(folderLabel, 0, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtSnapDirectory, 1);
  folderRow->addWidget(btnOpen);
  folderRow->addWidget(btnBrows);
  grid->addLayout(folderRow, 0, 1);
  grid->addWidget(new QLabel(tr("Snapshot size:")), 1, 0);
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(ckFullSize);
  sizes->addWidget(ckSmallSize);
  sizes->addStretch(1);
  grid->addLayout(sizes, 1, 1);
  grid->addWidget(new QLabel(tr("Snapshot format:")), 2, 0);
  auto* formats = new QHBoxLayout;
  formats->addWidget(ckBmp);
  formats->addWidget(ckJpg);
  formats->addStretch(1);
  grid->addLayout(formats, 2, 1);
  auto* qualityLabel = new QLabel(tr("Jpg Compression &Quality:"));
  qualityLabel->setBuddy(spedCmp);
  grid->addWidget(qualityLabel, 3, 0);
  auto* quality = new QHBoxLayout;
  quality->addWidget(spedCmp);
  quality->addWidget(trcCmp, 1);
  grid->addLayout(quality, 3, 1);
  grid->addWidget(new QLabel(tr("(The higher the value, the better the image quality.)")), 4, 1);

  auto* priority = new QGroupBox(tr("Work priority"));
  priority->setObjectName("rdGrpPriority");
  auto* priorityRow = new QHBoxLayout(priority);
  rdGrpPriority = new QButtonGroup(this);
  // Each button's position becomes its group id, so 0 Idle, 1 Normal, 2 Lower and 3 Lowest are the
  // numbers that Priority returns and SetPriority looks up.
  const QString names[] = {tr("&Idle"), tr("&Normal"), tr("&Lower"), tr("Lo&west")};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(names[i]);
    radio->setObjectName(QString("rdPriority%1").arg(i));
    radio->setAccessibleName(QString(names[i]).remove('&'));
    rdGrpPriority->addButton(radio, i);
    priorityRow->addWidget(radio);
  }

  cbDeinterlace = new QComboBox;
  cbDeinterlace->setObjectName("cbDeinterlace");
  // The item data is what Ok stores and what SetDeinterlace searches for. The visible text is only
  // a label.
  cbDeinterlace->addItem(tr("Interlaced sources only"), "auto");
  cbDeinterlace->addItem(tr("Always"), "on");
  cbDeinterlace->addItem(tr("Never"), "off");
  cbDeinterlace->setAccessibleName(tr("Deinterlace"));
  cbDeinterlace->setToolTip(
      tr("Which pictures are deinterlaced: those the source marks interlaced, all, or none"));
  auto* deinterlaceLabel = new QLabel(tr("D&einterlace:"));
  deinterlaceLabel->setBuddy(cbDeinterlace);
  auto* deinterlaceRow = new QHBoxLayout;
  deinterlaceRow->addWidget(deinterlaceLabel);
  deinterlaceRow->addWidget(cbDeinterlace);
  deinterlaceRow->addStretch(1);

  ckTechnicalDetails = MakeCheckBox(tr("Show tec&hnical details in the log"), "ckTechnicalDetails");
  ckTechnicalDetails->setToolTip(tr("The media libraries' own messages and each added file's streams"));

  btnDefault = MakeButton(tr("&Default"), "btnDefault");
  btnOk = MakeButton(tr("&Ok"), "btnOk");
  btnCancel = MakeButton(tr("&Cancel"), "btnCancel");
  btnOk->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnDefault);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(snapshot);
  layout->addWidget(priority);
  layout->addLayout(deinterlaceRow);
  layout->addWidget(ckTechnicalDetails);
  layout->addLayout(buttons);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // These use clicked, which fires only on user clicks. The setChecked calls in LoadSettings and
  // Default can therefore leave both boxes off without KeepOneOf putting one back on.
  connect(ckFullSize, &QCheckBox::clicked, this, [this] { KeepOneOf(ckFullSize, ckSmallSize); });
  connect(ckSmallSize, &QCheckBox::clicked, this, [this] { KeepOneOf(ckSmallSize, ckFullSize); });
  connect(ckBmp, &QCheckBox::clicked, this, [this] { KeepOneOf(ckBmp, ckJpg); });
  connect(ckJpg, &QCheckBox::clicked, this, [this] { KeepOneOf(ckJpg, ckBmp); });
  // The quality controls go with the JPEG switch, however it changes.
  connect(ckJpg, &QCheckBox::toggled, this, [this](bool on) {
    spedCmp->setEnabled(on);
    trcCmp->setEnabled(on);
  });
  connect(trcCmp, &QSlider::valueChanged, this, [this](int value) {
    // The two controls update each other only when their values differ. Once they match the chain
    // stops, so the two signals do not bounce back and forth.
    if (value >= 1 && value <= 100 && spedCmp->value() != value) spedCmp->setValue(value);
  });
  connect(spedCmp, &QSpinBox::valueChanged, this, [this](int value) {
    if (value >= 1 && value <= 100 && trcCmp->value() != value) trcCmp->setValue(value);
  });
  connect(btnOpen, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);
  connect(btnBrows, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPreference::KeepOneOf(QCheckBox* clicked, QCheckBox* other) {
  // If only the other box is checked, or both are, nothing changes.
  if (!clicked->isChecked() && !other->isChecked()) clicked->setChecked(true);
}

void TfrmPreference::SetPriority(int index) {
  // button returns null for an id that no button has, for example a stored 7 or -1.
  if (QAbstractButton* button = rdGrpPriority->button(index)) {
    button->setChecked(true);
    return;
  }
  // A stored value outside 0 to 3 shows no item.
  rdGrpPriority->setExclusive(false);
  for (QAbstractButton* button : rdGrpPriority->buttons()) button->setChecked(false);
  rdGrpPriority->setExclusive(true);
}

void TfrmPreference::SetDeinterlace(const std::string& stored) {
  // An unknown stored mode falls back to the setting's default. If findData still finds no item it
  // returns -1, and max turns that into 0, the first item.
  const std::string mode = DeinterlaceModeFrom(stored).value_or(std::string(settings::Deinterlace.Default));
  cbDeinterlace->setCurrentIndex(std::max(0, cbDeinterlace->findData(QString::fromStdString(mode))));
}

int TfrmPreference::Priority() const {
  // checkedId is -1 when no button is checked, which is what SetPriority leaves for an
  // out-of-range value.
  return rdGrpPriority->checkedId();
}

void TfrmPreference::SetQuality(int value) {
  // A stored value outside the range is clamped: 0 shows as 1 and 250 shows as 100. Both controls
  // are set directly, so neither relies on the other's signal.
  value = std::clamp(value, 1, 100);
  spedCmp->setValue(value);
  trcCmp->setValue(value);
}

void TfrmPreference::LoadSettings() {
  edtSnapDirectory->setText(Text(ReadFolderSetting(global_, settings::SnapOutPutDir)));
  ckFullSize->setChecked(ReadSettingFlag(global_, settings::SnapFullSize));
  ckSmallSize->setChecked(ReadSettingFlag(global_, settings::SnapSmallSize));
  ckBmp->setChecked(ReadSettingFlag(global_, settings::SnapBmp));
  ckJpg->setChecked(ReadSettingFlag(global_, settings::SnapJpg));
  // The enabled state is set here because setChecked emits no toggled when the box's state is
  // unchanged. A box that starts and stays unchecked would otherwise leave the quality controls
  // enabled.
  spedCmp->setEnabled(ckJpg->isChecked());
  trcCmp->setEnabled(ckJpg->isChecked());
  SetQuality(ReadSettingInt(global_, settings::JpgCmp));
  // The value is read from the PriorityAsRead key, while Ok writes to the Priority key.
  SetPriority(ReadSettingInt(global_, settings::PriorityAsRead));
  SetDeinterlace(ReadSetting(global_, settings::Deinterlace));
  ckTechnicalDetails->setChecked(ReadSettingFlag(global_, settings::ShowTechnicalDetails));
}

bool TfrmPreference::Execute() {
  LoadSettings();
  return exec() == QDialog::Accepted;
}

void TfrmPreference::btnOpenClick() {
  // Nothing is opened when the field holds two characters or fewer, an empty field included.
  if (edtSnapDirectory->text().size() <= 2) return;
  // The stored folder, read again: the field may show a default not yet
  // stored.
  openFolder_(Text(ReadFolderSetting(global_, settings::SnapOutPutDir)));
}

void TfrmPreference::btnBrowsClick() {
  const QString before = edtSnapDirectory->text();
  QString folder = before;
  // Without a chooser, or when the user cancels, the field and the stored setting stay as they
  // were.
  if (!chooseFolder_ || !chooseFolder_(this, global_, settings::SnapOutPutDir, folder)) return;
  // An empty choice, or the folder already shown, writes nothing.
  if (folder.isEmpty() || folder == before) return;
  // Stored at once, whatever becomes of the rest of the dialog.
  WriteSetting(global_, settings::SnapOutPutDir, folder.toStdString());
  edtSnapDirectory->setText(folder);
}

void TfrmPreference::btnDefaultClick() {
  // The default folder text is mapped to the folder it stands for, so the field shows a real path.
  edtSnapDirectory->setText(Text(global_.MapFolderText(kDefaultFolderText)));
  ckBmp->setChecked(true);
  ckJpg->setChecked(false);
  ckFullSize->setChecked(true);
  ckSmallSize->setChecked(false);
  // 1 is Normal in the radio group's numbering.
  SetPriority(1);
  SetQuality(kDefaultQuality);
  SetDeinterlace(std::string(settings::Deinterlace.Default));
  ckTechnicalDetails->setChecked(false);
}

void TfrmPreference::btnOkClick() {
  const QString folder = edtSnapDirectory->text();
  // An empty field is stored as the default folder's text, not as an empty string.
  WriteSetting(global_, settings::SnapOutPutDirAsWritten,
               folder.isEmpty() ? std::string(kDefaultFolderText) : folder.toStdString());
  WriteSettingInt(global_, settings::SnapBmp, ckBmp->isChecked() ? 1 : 0);
  WriteSettingInt(global_, settings::SnapJpg, ckJpg->isChecked() ? 1 : 0);
  WriteSettingInt(global_, settings::SnapFullSize, ckFullSize->isChecked() ? 1 : 0);
  WriteSettingInt(global_, settings::SnapSmallSize, ckSmallSize->isChecked() ? 1 : 0);
  if (spedCmp->value() > 0) WriteSettingInt(global_, settings::JpgCmp, spedCmp->value());
  // No item chosen (a stored value outside 0 to 3) keeps the stored one.
  if (Priority() >= 0) WriteSettingInt(global_, settings::Priority, Priority());
  // The item's data is stored, that is "auto", "on" or "off", not its visible text.
  WriteSetting(global_, settings::Deinterlace, cbDeinterlace->currentData().toString().toStdString());
  WriteSettingInt(global_, settings::ShowTechnicalDetails, ckTechnicalDetails->isChecked() ? 1 : 0);
  // accept ends exec with Accepted, so Execute returns true. The settings have already been
  // written by this point.
  accept();
}
