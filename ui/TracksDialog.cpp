/*
 * Lets the user choose which audio and subtitle tracks of one file-list row are kept and which
 * subtitle is burnt in. LoadRows takes the selected row, or row 0, keeps its stored picks and
 * starts describing its source; when Described arrives, ShowStreams fills the lists from the found
 * streams and those picks. OK turns the ticks into a choice, applies it to that row or to all
 * checked rows, and emits TracksStored with the rows that changed. Finishing the dialog in any way
 * cancels a description that is still running.
 */
#include "ui/TracksDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/FileDescription.h"

namespace {

// Streams and ticks pair by position, and a stream past the end of ticks shows unticked; for
// example, three streams with ticks {true} give one ticked and two unticked items.
void FillTicked(QListWidget* list, const std::vector<const TStreamDescription*>& streams,
                const std::vector<bool>& ticks) {
  list->clear();
  for (size_t i = 0; i < streams.size(); ++i) {
    auto* item = new QListWidgetItem(StreamLine(*streams[i]), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i < ticks.size() && ticks[i] ? Qt::Checked : Qt::Unchecked);
  }
}

std::vector<bool> TicksIn(const QListWidget* list) {
  std::vector<bool> ticks;
  // One entry per item in list order, the same order FillTicked used.
  for (int i = 0; i < list->count(); ++i) ticks.push_back(list->item(i)->checkState() == Qt::Checked);
  return ticks;
}

}  // namespace

TfrmTracks::TfrmTracks(QWidget* parent) : QDialog(parent), describer_(new TFileDescriber(this)) {
  setObjectName("TfrmTracks");
  setWindowTitle(tr("Tracks"));

  lblSourceName = new QLabel;
  lblSourceName->setObjectName("lblSourceName");
  lblSourceName->setAccessibleName(tr("File Name"));
  lstAudio = new QListWidget;
  lstAudio->setObjectName("lstAudio");
  lstAudio->setAccessibleName(tr("Audio tracks kept"));
  lstSubtitles = new QListWidget;
  lstSubtitles->setObjectName("lstSubtitles");
  lstSubtitles->setAccessibleName(tr("Subtitle tracks kept"));
  cbBurn = new QComboBox;
  cbBurn->setObjectName("cbBurn");
  cbBurn->setAccessibleName(tr("Subtitles burnt into the picture"));
  ckApplyToChecked = new QCheckBox(tr("Apply to all checked rows (by language)"));
  ckApplyToChecked->setObjectName("ckApplyToChecked");

  auto* audio = new QGroupBox(tr("&Audio tracks kept"));
  (new QVBoxLayout(audio))->addWidget(lstAudio);
  auto* subtitles = new QGroupBox(tr("&Subtitle tracks kept"));
  auto* subtitleLayout = new QVBoxLayout(subtitles);
  subtitleLayout->addWidget(lstSubtitles);
  auto* burnRow = new QHBoxLayout;
  auto* burnLabel = new QLabel(tr("&Burn into the picture:"));
  burnLabel->setBuddy(cbBurn);
  burnRow->addWidget(burnLabel);
  burnRow->addWidget(cbBurn, 1);
  subtitleLayout->addLayout(burnRow);
  auto* note = new QLabel(tr("A format that holds one audio track keeps the first one ticked."));
  note->setWordWrap(true);

  btnOk = new QPushButton(tr("&Ok"));
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton(tr("&Cancel"));
  btnCancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ckApplyToChecked);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblSourceName);
  layout->addWidget(audio);
  layout->addWidget(subtitles);
  layout->addWidget(note);
  layout->addLayout(buttons);
  resize(520, 420);

  connect(btnOk, &QPushButton::clicked, this, &TfrmTracks::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Covers OK, Cancel and closing alike.
  connect(this, &QDialog::finished, describer_, &TFileDescriber::Cancel);
  // The int argument is ignored; only the streams are shown.
  connect(describer_, &TFileDescriber::Described, this,
          [this](int, const TFileDescription& description) { ShowStreams(description.Streams); });
}

bool TfrmTracks::Describing() const {
  return describer_->Busy();
}

void TfrmTracks::LoadRows(TFileListModel& rows) {
  rows_ = &rows;
  const TFileList& list = rows.List();
  row_ = -1;
  // An earlier row's description is cancelled and the lists are emptied first, so with an empty
  // list streams_ stays empty and row_ stays -1.
  describer_->Cancel();
  ShowStreams({});
  lblSourceName->clear();
  ckApplyToChecked->setChecked(false);
  if (list.Empty()) return;
  row_ = list.Selected() >= 0 ? list.Selected() : 0;
  const TlvFilesRecord& record = list.Row(row_).Record;
  // Kept before Describe so that ShowStreams can tick the stored picks once the streams arrive.
  shown_ = record.Tracks;
  const QString source = QString::fromStdString(record.SourceFile);
  lblSourceName->setText(ShortenedPath(source, 56, 50));
  lblSourceName->setToolTip(source);
  describer_->Describe(source);
}

void TfrmTracks::ShowStreams(const std::vector<TStreamDescription>& streams) {
  streams_ = streams;
  const TTrackTicks ticks = TicksOf(streams_, shown_);
  const auto subtitles = TracksOfType(streams_, TStreamDescription::stSubtitle);
  FillTicked(lstAudio, TracksOfType(streams_, TStreamDescription::stAudio), ticks.Audio);
  FillTicked(lstSubtitles, subtitles, ticks.Subtitles);
  cbBurn->clear();
  // None sits at index 0, so the n-th subtitle stream is at index n and a Burn of 0 means none.
  cbBurn->addItem(tr("None"));
  for (const TStreamDescription* stream : subtitles) cbBurn->addItem(StreamLine(*stream));
  cbBurn->setCurrentIndex(ticks.Burn);
}

TTrackChoice TfrmTracks::Choice(bool byLanguage) const {
  TTrackTicks ticks;
  ticks.Audio = TicksIn(lstAudio);
  ticks.Subtitles = TicksIn(lstSubtitles);
  // An empty combo answers -1, which is read here as 0, meaning none.
  ticks.Burn = std::max(cbBurn->currentIndex(), 0);
  return ChoiceOf(streams_, ticks, byLanguage);
}

bool TfrmTracks::Execute(TFileListModel& rows) {
  LoadRows(rows);
  return exec() == QDialog::Accepted;
}

void TfrmTracks::btnOkClick() {
  QList<int> rows;
  // Nothing is stored before the source's tracks are known.
  if (rows_ && !describer_->Busy()) {
    const bool all = ckApplyToChecked->isChecked();
    const TRowsApplied applied =
        rows_->ApplyTracks(row_, Choice(all), all ? TApplyTo::CheckedRows : TApplyTo::Row);
    rows = QList<int>(applied.Changed.begin(), applied.Changed.end());
  }
  // Emitted and accepted even when nothing was stored, in which case the list is empty.
  emit TracksStored(rows);
  accept();
}
