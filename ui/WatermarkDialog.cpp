/*
 * Edits the watermark of one row of a file-list model: a text, an image and a corner image, each
 * group switched on by its own check box through EnableGroups. LoadRows picks the selected row (or
 * the first), fills the controls from its record and asks a TFileDescriber, which works on another
 * thread, for the source's streams. When the description arrives, the source's video size is set,
 * and Problem checks positions against it. Ok runs Problem, stores the watermark through the
 * model's ApplyWatermark and emits WatermarkStored with the rows that changed. The picture chooser
 * can be replaced through SetPictureChooser.
 */
#include "ui/WatermarkDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/desktop/FileDescription.h"
#include "ui/MessageBoxes.h"

namespace {

// The starting value of all four position spin boxes.
constexpr int kInitialPosition = 10;
// The position notes come from app/; named here so that the catalogue holds them.
[[maybe_unused]] constexpr const char* kNoteTexts[] = {
    QT_TRANSLATE_NOOP("TfrmWaterMark", "X must > 0 ,and < video width"),
    QT_TRANSLATE_NOOP("TfrmWaterMark", "Y must > 0 ,and < video height"),
};

// The default picture chooser opens in the field's current path. Cancelling gives an empty string,
// which the Brows handlers treat as no change. The filter lists both cases of each extension.
QString PictureFromDialog(QWidget* parent, const QString& current) {
  return QFileDialog::getOpenFileName(
      parent, QCoreApplication::translate("TfrmWaterMark", "Choose a picture"), current,
      QCoreApplication::translate("TfrmWaterMark",
                                  "Pictures (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.bmp *.BMP)"));
}

QCheckBox* MakeCheckBox(const QString& text, const QString& name) {
  auto* box = new QCheckBox(text);
  box->setObjectName(name);
  // Drops the mnemonic and colon, so "Add &Text:" is read out as "Add Text".
  box->setAccessibleName(QString(text).remove('&').remove(':'));
  return box;
}

QLineEdit* MakeEdit(const QString& name, const QString& accessibleName) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setAccessibleName(accessibleName);
  edit->setMinimumWidth(240);
  return edit;
}

QSpinBox* MakePosition(const QString& name, const QString& accessibleName) {
  auto* box = new QSpinBox;
  box->setObjectName(name);
  box->setAccessibleName(accessibleName);
  // Only a wide sanity range; Problem checks the real bound against the video size.
  box->setRange(0, 99999);
  box->setValue(kInitialPosition);
  return box;
}

QPushButton* MakeButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  // For example "&Brows" is read out as "Brows".
  button->setAccessibleName(QString(text).remove('&'));
  button->setMinimumSize(80, 27);
  return button;
}

// The label's mnemonic moves the focus to buddy.
QLabel* Buddy(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

// "Position" "X:" [x] "Y:" [y], with the two notes below.
QGridLayout* PositionRows(QSpinBox* x, QSpinBox* y, const QString& xMnemonic, const QString& yMnemonic) {
  // The notes are translated at run time in the "TfrmWaterMark" context, which is why kNoteTexts
  // marks the same texts for the catalogue. Column 3 stretches so the notes take the spare width.
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QCoreApplication::translate("TfrmWaterMark", "Position")), 0, 0);
  grid->addWidget(Buddy(xMnemonic, x), 0, 1);
  grid->addWidget(x, 0, 2);
  grid->addWidget(new QLabel(QCoreApplication::translate("TfrmWaterMark", kWatermarkXNote)), 0, 3);
  grid->addWidget(Buddy(yMnemonic, y), 1, 1);
  grid->addWidget(y, 1, 2);
  grid->addWidget(new QLabel(QCoreApplication::translate("TfrmWaterMark", kWatermarkYNote)), 1, 3);
  grid->setColumnStretch(3, 1);
  return grid;
}

// False for a directory, a missing path or a file the user cannot read.
bool ReadableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isReadable();
}

}  // namespace

// describer_ is a child of the dialog and is deleted with it. choosePicture_ starts as the
// file-open dialog.
TfrmWaterMark::TfrmWaterMark(QWidget* parent)
    : QDialog(parent), describer_(new TFileDescriber(this)), choosePicture_(PictureFromDialog) {
  setObjectName("TfrmWaterMark");
  setWindowTitle(tr("Water Mark"));

  lblSourceName = new QLabel;
  lblSourceName->setObjectName("lblSourceName");
  lblSourceName->setMinimumWidth(330);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(tr("Source File:")));
  header->addWidget(lblSourceName, 1);

  // Add text.
  ckAddText = MakeCheckBox(tr("Add &Text:"), "ckAddText");
  edtAddText = MakeEdit("edtAddText", tr("Text"));
  edtPosX = MakePosition("edtPosX", tr("Text position X"));
  edtPosY = MakePosition("edtPosY", tr("Text position Y"));
  ckTextScrolling = MakeCheckBox(tr("Text &Scrolling"), "ckTextScrolling");
  auto* textGroup = new QGroupBox(tr("Add text"));
  auto* text = new QVBoxLayout(textGroup);
  text->addWidget(ckAddText);
  auto* textRow = new QHBoxLayout;
  textRow->addWidget(Buddy(tr("T&ext:"), edtAddText));
  textRow->addWidget(edtAddText, 1);
  text->addLayout(textRow);
  // Only the text group's X and Y captions carry mnemonics; the image group's are plain "X:" and
  // "Y:".
  text->addLayout(PositionRows(edtPosX, edtPosY, tr("&X:"), tr("&Y:")));
  text->addWidget(ckTextScrolling);

  // Add image.
  ckAddImage = MakeCheckBox(tr("Add &Image:"), "ckAddImage");
  edtAddImage = MakeEdit("edtAddImage", tr("Image"));
  btnBrows = MakeButton(tr("&Brows"), "btnBrows");
  edtImagePosX = MakePosition("edtImagePosX", tr("Image position X"));
  edtImagePosY = MakePosition("edtImagePosY", tr("Image position Y"));
  ckImageDancing = MakeCheckBox(tr("Image d&ancing"), "ckImageDancing");
  auto* imageGroup = new QGroupBox(tr("Add image"));
  auto* image = new QVBoxLayout(imageGroup);
  image->addWidget(ckAddImage);
  auto* imageRow = new QHBoxLayout;
  imageRow->addWidget(Buddy(tr("I&mage:"), edtAddImage));
  imageRow->addWidget(edtAddImage, 1);
  imageRow->addWidget(btnBrows);
  image->addLayout(imageRow);
  image->addLayout(PositionRows(edtImagePosX, edtImagePosY, tr("X:"), tr("Y:")));
  image->addWidget(ckImageDancing);

  // Add water mark image.
  ckAddWatermark = MakeCheckBox(tr("Add &Water Mark Image:"), "ckAddWatermark");
  edtAddWatermark = MakeEdit("edtAddWatermark", tr("Water mark image"));
  btnBrows1 = MakeButton(tr("B&rows"), "btnBrows1");
  auto* markGroup = new QGroupBox(tr("Add water mark image"));
  auto* mark = new QVBoxLayout(markGroup);
  mark->addWidget(ckAddWatermark);
  auto* markRow = new QHBoxLayout;
  markRow->addWidget(Buddy(tr("Ima&ge:"), edtAddWatermark));
  markRow->addWidget(edtAddWatermark, 1);
  markRow->addWidget(btnBrows1);
  mark->addLayout(markRow);

  ckApplyToChecked = MakeCheckBox(tr("A&pply to all checked rows"), "ckApplyToChecked");

  btnDefault = MakeButton(tr("&Default"), "btnDefault");
  btnOk = MakeButton(tr("&Ok"), "btnOk");
  btnCancel = MakeButton(tr("&Cancel"), "btnCancel");
  // Enter presses Ok.
  btnOk->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ckApplyToChecked);
  buttons->addStretch(1);
  buttons->addWidget(btnDefault);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addWidget(textGroup);
  layout->addWidget(imageGroup);
  layout->addWidget(markGroup);
  layout->addLayout(buttons);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The five edit fields take the light 3-D colour while their group is off;
  // a field that takes input keeps the normal field colour, so it never
  // looks disabled while it is not.
  for (QWidget* field :
       std::initializer_list<QWidget*>{edtAddText, edtPosX, edtPosY, edtAddImage, edtAddWatermark}) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Midlight));
    field->setPalette(palette);
  }

  // Any of the three boxes re-runs EnableGroups for all groups.
  for (QCheckBox* box : {ckAddText, ckAddImage, ckAddWatermark})
    connect(box, &QCheckBox::toggled, this, &TfrmWaterMark::EnableGroups);
  connect(btnBrows, &QPushButton::clicked, this, [this] {
    // A chooser set to an empty function makes Brows do nothing; the current text is the chooser's
    // starting point.
    const QString chosen = choosePicture_ ? choosePicture_(this, edtAddImage->text()) : QString();
    if (!chosen.isEmpty()) edtAddImage->setText(chosen);
  });
  connect(btnBrows1, &QPushButton::clicked, this, [this] {
    const QString chosen = choosePicture_ ? choosePicture_(this, edtAddWatermark->text()) : QString();
    if (!chosen.isEmpty()) edtAddWatermark->setText(chosen);
  });
  connect(btnDefault, &QPushButton::clicked, this, &TfrmWaterMark::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmWaterMark::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Closing the dialog any way asks the describer to cancel.
  connect(this, &QDialog::finished, describer_, &TFileDescriber::Cancel);
  // Only a source with video sets the size; otherwise it stays at the 0 x 0 that LoadRows set. The
  // row index of the description is not used.
  connect(describer_, &TFileDescriber::Described, this, [this](int, const TFileDescription& description) {
    if (description.Source.HasVideo) {
      const TPictureSize upright = UprightPictureSize(description.Source);
      SetVideoSize(upright.Width, upright.Height);
    }
  });
  // Matches the enabled state to the boxes, which all start unchecked.
  EnableGroups();
}

void TfrmWaterMark::EnableGroups() {
  const bool text = ckAddText->isChecked();
  // The group's check box itself stays enabled, so the group can be switched back on.
  for (QWidget* control : std::initializer_list<QWidget*>{edtAddText, edtPosX, edtPosY, ckTextScrolling})
    control->setEnabled(text);
  const bool image = ckAddImage->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{edtAddImage, btnBrows, edtImagePosX, edtImagePosY, ckImageDancing})
    control->setEnabled(image);
  // The corner group is only the file field and its Brows button.
  const bool corner = ckAddWatermark->isChecked();
  edtAddWatermark->setEnabled(corner);
  btnBrows1->setEnabled(corner);
}

TWatermark TfrmWaterMark::Watermark() const {
  TWatermark w;
  w.AddText = ckAddText->isChecked();
  w.Text = edtAddText->text().toStdString();
  // The font is the application's font when this runs, not a control's value.
  w.FontFamily = QApplication::font().family().toStdString();
  w.TextX = edtPosX->value();
  w.TextY = edtPosY->value();
  w.TextScrolling = ckTextScrolling->isChecked();
  w.AddImage = ckAddImage->isChecked();
  w.ImageFile = edtAddImage->text().toStdString();
  w.ImageX = edtImagePosX->value();
  w.ImageY = edtImagePosY->value();
  w.ImageDancing = ckImageDancing->isChecked();
  w.AddWatermarkImage = ckAddWatermark->isChecked();
  w.WatermarkFile = edtAddWatermark->text().toStdString();
  return w;
}

void TfrmWaterMark::SetWatermark(const TWatermark& w) {
  ckAddText->setChecked(w.AddText);
  edtAddText->setText(QString::fromStdString(w.Text));
  edtPosX->setValue(w.TextX);
  edtPosY->setValue(w.TextY);
  ckTextScrolling->setChecked(w.TextScrolling);
  ckAddImage->setChecked(w.AddImage);
  edtAddImage->setText(QString::fromStdString(w.ImageFile));
  edtImagePosX->setValue(w.ImageX);
  edtImagePosY->setValue(w.ImageY);
  ckImageDancing->setChecked(w.ImageDancing);
  ckAddWatermark->setChecked(w.AddWatermarkImage);
  edtAddWatermark->setText(QString::fromStdString(w.WatermarkFile));
  // setChecked emits toggled only when the state changes, so groups whose boxes keep their state
  // are enabled here.
  EnableGroups();
}

void TfrmWaterMark::SetVideoSize(int width, int height) {
  videoWidth_ = width;
  videoHeight_ = height;
}

void TfrmWaterMark::LoadRows(TFileListModel& rows) {
  rows_ = &rows;
  const TFileList& list = rows.List();
  row_ = -1;
  // The old row's size is dropped and its description cancelled, so positions count as unknown
  // until the new source is described.
  videoWidth_ = videoHeight_ = 0;
  describer_->Cancel();
  lblSourceName->clear();
  lblSourceName->setToolTip({});
  ckApplyToChecked->setChecked(false);
  // An empty list leaves row_ at -1 and shows the default watermark.
  if (list.Empty()) {
    SetWatermark(TWatermark{});
    return;
  }
  // The selected row, or row 0 when none is selected.
  row_ = list.Selected() >= 0 ? list.Selected() : 0;
  const TlvFilesRecord& record = list.Row(row_).Record;
  const QString source = QString::fromStdString(record.SourceFile);
  lblSourceName->setText(ShortenedPath(source, 56, 50));
  // The full path stays available as the tooltip.
  lblSourceName->setToolTip(source);
  SetWatermark(record.Watermark);
  // The video size for the position check comes from a worker thread.
  describer_->Describe(source);
}

bool TfrmWaterMark::Execute(TFileListModel& rows) {
  LoadRows(rows);
  return exec() == QDialog::Accepted;
}

void TfrmWaterMark::btnDefaultClick() {
  // Only the controls are reset; the rows change on Ok.
  SetWatermark(TWatermark{});
}

// Checks run in group order and the first problem found is returned. A group whose box is off is
// not checked, whatever its fields hold. Within a group the order is: empty value, then readable
// file, then position.
QString TfrmWaterMark::Problem() const {
  const TWatermark w = Watermark();
  if (w.AddText) {
    if (w.Text.empty()) return tr("Please enter the text to add.");
    const std::string note = CheckWatermarkPosition(w.TextX, w.TextY, videoWidth_, videoHeight_);
    if (!note.empty()) return QString::fromStdString(note);
  }
  if (w.AddImage) {
    if (w.ImageFile.empty()) return tr("Please choose the image to add.");
    if (!ReadableFile(edtAddImage->text()))
      return QString(tr("The image \"%1\" does not exist or cannot be read.")).arg(edtAddImage->text());
    const std::string note = CheckWatermarkPosition(w.ImageX, w.ImageY, videoWidth_, videoHeight_);
    if (!note.empty()) return QString::fromStdString(note);
  }
  if (w.AddWatermarkImage) {
    if (w.WatermarkFile.empty()) return tr("Please choose the water mark image.");
    if (!ReadableFile(edtAddWatermark->text()))
      return QString(tr("The water mark image \"%1\" does not exist or cannot be read."))
          .arg(edtAddWatermark->text());
  }
  return {};
}

void TfrmWaterMark::btnOkClick() {
  // On a problem the warning shows and the dialog stays open for editing.
  if (const QString problem = Problem(); !problem.isEmpty()) {
    ShowWarning(this, tr("Warning"), problem);
    return;
  }
  QList<int> rows;
  // Without a bound model nothing is stored, the signal carries an empty list and the dialog still
  // closes as accepted.
  if (rows_) {
    const TRowsApplied applied = rows_->ApplyWatermark(
        row_, Watermark(), ckApplyToChecked->isChecked() ? TApplyTo::CheckedRows : TApplyTo::Row);
    // The model's changed row indices become a QList for the signal.
    rows = QList<int>(applied.Changed.begin(), applied.Changed.end());
  }
  emit WatermarkStored(rows);
  accept();
}
