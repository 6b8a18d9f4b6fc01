/*
 * Shows what is known about one media file. LoadFile clears the fields, cancels any description or
 * loudness measurement still running and asks the describer for the new file; its Described signal
 * fills the fields through ShowDescription, which then emits DescriptionShown. Loudness is
 * measured only when the button is pressed, and finishing the dialog cancels both workers.
 */
#include "ui/FileInfoDialog.h"

#include <algorithm>
#include <cmath>

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A read-only, named field with a minimum width, drawn in the tooltip colours.
QLineEdit* MakeField(const QString& name, const QString& accessibleName) {
  auto* field = new QLineEdit;
  field->setObjectName(name);
  field->setReadOnly(true);
  field->setAccessibleName(accessibleName);
  field->setMinimumWidth(220);
  // The read-only fields have the tooltip background.
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  field->setPalette(palette);
  return field;
}

// A whole number as decimal text.
QString Whole(qint64 value) {
  return QString::number(value);
}

}  // namespace

// describer_ is owned by the dialog and is built before the body connects to it.
TfrmFileInfo::TfrmFileInfo(QWidget* parent) : QDialog(parent), describer_(new TFileDescriber(this)) {
  setObjectName("TfrmFileInfo");
  setWindowTitle(tr("File infomation"));

  // The two value labels are read as their texts, after their captions.
  lblSourceName = new QLabel;
  lblSourceName->setObjectName("lblSourceName");
  lblSourceName->setMinimumWidth(270);
  lblSourceName->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  lblFileLength = new QLabel;
  lblFileLength->setObjectName("lblFileLength");
  lblFileLength->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  edtFormat = MakeField("edtFormat", tr("Format"));
  edtResloution = MakeField("edtResloution", tr("Resloution"));
  edtFrameRate = MakeField("edtFrameRate", tr("Frame Rate"));
  edtTotalFrame = MakeField("edtTotalFrame", tr("Total Frame"));
  edtBitRate = MakeField("edtBitRate", tr("Video Bit Rate"));
  edtAudioForamt = MakeField("edtAudioForamt", tr("Audio Format"));
  edtSampleRate = MakeField("edtSampleRate", tr("Sample Rate"));
  edtChannel = MakeField("edtChannel", tr("Channel"));
  edtAudioBitRate = MakeField("edtAudioBitRate", tr("Audio Bit Rate"));

  auto* head = new QFormLayout;
  head->addRow(tr("File Name:"), lblSourceName);
  head->addRow(tr("Duration:"), lblFileLength);

  auto* video = new QGroupBox(tr("Video "));
  auto* videoForm = new QFormLayout(video);
  videoForm->addRow(tr("&Format:"), edtFormat);
  videoForm->addRow(tr("&Resloution:"), edtResloution);
  videoForm->addRow(tr("Frame R&ate:"), edtFrameRate);
  videoForm->addRow(tr("&Total Frame:"), edtTotalFrame);
  videoForm->addRow(tr("&Bit Rate:"), edtBitRate);

  auto* audio = new QGroupBox(tr("Audio"));
  auto* audioForm = new QFormLayout(audio);
  audioForm->addRow(tr("For&mat:"), edtAudioForamt);
  audioForm->addRow(tr("&Sample Rate:"), edtSampleRate);
  audioForm->addRow(tr("C&hannel:"), edtChannel);
  audioForm->addRow(tr("B&it Rate:"), edtAudioBitRate);
  edtLoudness = new QLineEdit;
  edtLoudness->setObjectName("edtLoudness");
  edtLoudness->setReadOnly(true);
  edtLoudness->setAccessibleName(tr("Loudness"));
  btnMeasureLoudness = new QPushButton(tr("Meas&ure"));
  btnMeasureLoudness->setObjectName("btnMeasureLoudness");
  btnMeasureLoudness->setAccessibleName(tr("Measure loudness"));
  btnMeasureLoudness->setToolTip(
      tr("Measures the sound's loudness (EBU R128) and true peak; the window stays usable."));
  auto* loudnessRow = new QHBoxLayout;
  loudnessRow->addWidget(edtLoudness, 1);
  loudnessRow->addWidget(btnMeasureLoudness);
  audioForm->addRow(tr("&Loudness:"), loudnessRow);
  loudness_ = new TLoudnessMeter(this);

  lstStreams = new QListWidget;
  lstStreams->setObjectName("lstStreams");
  lstStreams->setAccessibleName(tr("Streams"));
  lstStreams->setMinimumHeight(90);
  auto* streams = new QGroupBox(tr("All streams"));
  auto* streamsLayout = new QVBoxLayout(streams);
  streamsLayout->addWidget(lstStreams);
  mmoDetails = new QPlainTextEdit;
  mmoDetails->setObjectName("mmoDetails");
  mmoDetails->setReadOnly(true);
  mmoDetails->setAccessibleName(tr("File description"));
  // The description box is fixed at seven lines of the current font.
  mmoDetails->setFixedHeight(mmoDetails->fontMetrics().lineSpacing() * 7);
  auto* details = new QGroupBox(tr("&Description"));
  auto* detailsLayout = new QVBoxLayout(details);
  detailsLayout->addWidget(mmoDetails);

  btn1 = new QPushButton(tr("&Ok"));
  btn1->setObjectName("btn1");
  btn1->setAccessibleName(tr("Ok"));
  btn1->setDefault(true);
  btn1->setMinimumSize(80, 27);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(video);
  layout->addWidget(audio);
  layout->addWidget(streams);
  layout->addWidget(details);
  layout->addLayout(buttons);
  // The window takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
  // Does nothing when no file is loaded. The button stays disabled until Measured returns its
  // text.
  connect(btnMeasureLoudness, &QPushButton::clicked, this, [this] {
    if (fileName_.isEmpty()) return;
    edtLoudness->setText(tr("Measuring..."));
    btnMeasureLoudness->setEnabled(false);
    loudness_->Measure(fileName_);
  });
  connect(loudness_, &TLoudnessMeter::Measured, this, [this](const QString& text) {
    edtLoudness->setText(text);
    btnMeasureLoudness->setEnabled(true);
  });
  connect(this, &QDialog::finished, loudness_, &TLoudnessMeter::Cancel);
  // Closing forgets a description still being made.
  connect(this, &QDialog::finished, describer_, &TFileDescriber::Cancel);
  // The integer in Described is ignored; every description that arrives is shown.
  connect(describer_, &TFileDescriber::Described, this,
          [this](int, const TFileDescription& description) { ShowDescription(description); });
}

// Also enables the loudness button again, so a cleared dialog can start a new measurement.
void TfrmFileInfo::ClearFields() {
  lblSourceName->clear();
  lblSourceName->setToolTip(QString());
  lblSourceName->setAccessibleDescription(QString());
  lblFileLength->clear();
  for (QLineEdit* field : {edtFormat, edtResloution, edtFrameRate, edtTotalFrame, edtBitRate, edtAudioForamt,
                           edtSampleRate, edtChannel, edtAudioBitRate})
    field->clear();
  lstStreams->clear();
  mmoDetails->clear();
  edtLoudness->clear();
  btnMeasureLoudness->setEnabled(true);
}

void TfrmFileInfo::LoadFile(const QString& fileName) {
  ClearFields();
  // Both workers are cancelled before the new name is stored, so results for the previous file are
  // not shown.
  describer_->Cancel();
  loudness_->Cancel();
  fileName_ = fileName;
  // With an empty name the fields stay blank and no description is requested.
  if (fileName.isEmpty()) return;
  describer_->Describe(fileName);
}

void TfrmFileInfo::Execute(const QString& fileName) {
  LoadFile(fileName);
  exec();
}

// Clears first, so any field a description does not fill stays blank. A file that did not open
// leaves everything blank, but DescriptionShown is still emitted.
void TfrmFileInfo::ShowDescription(const TFileDescription& d) {
  ClearFields();
  if (d.Opened) {
    const QString fileName = QString::fromStdString(d.FileName);
    const QString infoText = QString::fromStdString(d.InfoText);
    // The label shows a shortened path; the full path is in its tooltip and accessible
    // description.
    lblSourceName->setText(ShortenedPath(fileName, 46, 40));
    lblSourceName->setToolTip(fileName);
    lblSourceName->setAccessibleDescription(fileName);
    lblFileLength->setText(DurationText(d.DurationUs));
    edtFormat->setText(QString::fromStdString(d.FormatName));
    mmoDetails->setPlainText(infoText);
    if (d.Source.HasVideo) {
      const TPictureSize upright = UprightPictureSize(d.Source);
      edtResloution->setText(QString("%1x%2").arg(upright.Width).arg(upright.Height));
      // A negative bit rate is shown as 0.
      edtBitRate->setText(Whole(std::max(d.Source.VideoBitRate, 0)));
      // The frame rate is rounded to whole frames, so 29.97 shows as 30; a rate that rounds to
      // zero or less leaves the field blank.
      if (const int rate = static_cast<int>(std::lround(d.Source.FrameRate)); rate > 0)
        edtFrameRate->setText(Whole(rate));
      if (d.TotalFrames > 0) edtTotalFrame->setText(Whole(d.TotalFrames));
    }
    if (d.Source.HasAudio) {
      edtAudioBitRate->setText(Whole(std::max(d.Source.AudioBitRate, 0)));
      edtSampleRate->setText(Whole(d.SampleRate));
      edtChannel->setText(Whole(d.Channels));
      // The audio format is read from the description text rather than from the stream fields.
      edtAudioForamt->setText(AudioFormatFromInfoText(infoText));
    }
    for (const TStreamDescription& stream : d.Streams) lstStreams->addItem(StreamLine(stream));
  }
  emit DescriptionShown();
}
