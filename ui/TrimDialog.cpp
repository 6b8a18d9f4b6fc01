/*
 * Binds the dialog to one row of a file-list model and lets the user pick a start and an end over
 * a preview that plays in the dialog. Load fills the three time fields from the row's record and
 * starts loading the preview. When the player's Loaded signal arrives, OnLoaded replaces the row's
 * whole-second length with the file's own length. Leaving the start or end field, or pressing a
 * "here" button, sends the field's digits to the trim rules, and ShowCheck shows what they answer.
 * Ok hands times_ to the model, and done stops the player on every way out.
 */
#include "ui/TrimDialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/GlobalUnit.h"
#include "app/desktop/TimeTexts.h"
#include "ui/MessageBoxes.h"
#include "ui/PreviewDialogLayout.h"

namespace {

// Size of the preview box handed to TPreviewView.
constexpr QSize kBoxSize(322, 242);

// The mask needs a digit in each of the six places. The width is the pixel advance of "00:00:00"
// plus 16 pixels of margin, so a full time fits without scrolling.
QLineEdit* TimeField(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setInputMask("99:99:99");
  field->setAccessibleName(accessibleName);
  field->setFixedWidth(field->fontMetrics().horizontalAdvance("00:00:00") + 16);
  return field;
}

// The digits of a masked field, without the colons.
QString Digits(const QLineEdit* field) {
  // For example "01:02:03" becomes "010203", the form the trim rules take.
  return field->text().remove(':');
}

}  // namespace

// player_ is declared first, so it exists before preview, which is built on a reference to it.
TfrmTrim::TfrmTrim(QWidget* parent) : QDialog(parent), player_(TPreviewTimerRule::Dialog) {
  setObjectName("frmTrim");
  setWindowTitle(tr("Trim"));
  preview = new TPreviewView(player_, kBoxSize, this);
  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblLength = new QLabel(this);
  lblLength->setObjectName("lblLength");

  // Three caption and value rows; column 1 stretches so long source names get the spare width.
  auto* top = new QGridLayout;
  top->addWidget(new QLabel(tr("Source Name:"), this), 0, 0);
  top->addWidget(lblSourceName, 0, 1);
  top->addWidget(new QLabel(tr("Tiem:"), this), 1, 0);
  top->addWidget(preview->lblPTS, 1, 1);
  top->addWidget(new QLabel(tr("Length:"), this), 2, 0);
  top->addWidget(lblLength, 2, 1);
  top->setColumnStretch(1, 1);

  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  maskedtStartTime = TimeField(page, "maskedtStartTime", tr("Set Start Time:"));
  maskedtEndTime = TimeField(page, "maskedtEndTime", tr("Set End Time:"));
  maskedtLength = TimeField(page, "maskedtLength", tr("Trim Length:"));
  // The length is derived from the start and the end and is never typed, so it takes no focus and
  // gets a midlight background through both the palette role and a style sheet.
  maskedtLength->setReadOnly(true);
  maskedtLength->setFocusPolicy(Qt::NoFocus);
  maskedtLength->setBackgroundRole(QPalette::Midlight);
  maskedtLength->setStyleSheet("QLineEdit { background: palette(midlight); }");
  btnStartHere = new QPushButton(tr("Start at Preview &Time"), page);
  btnStartHere->setObjectName("btnStartHere");
  btnEndHere = new QPushButton(tr("&End at Preview Time"), page);
  btnEndHere->setObjectName("btnEndHere");
  btnReset = new QPushButton(tr("&Reset"), page);
  btnReset->setObjectName("btnReset");
  ckApplyAll = new QCheckBox(tr("&Apply to all checked rows"), page);
  ckApplyAll->setObjectName("ckApplyAll");

  auto* grid = new QGridLayout(page);
  // Each row has a caption whose mnemonic focuses the field, the field, a format hint in column 2
  // and an optional button in column 3.
  auto addRow = [&](int row, const QString& caption, QLineEdit* field, QWidget* extra) {
    auto* label = new QLabel(caption, page);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(new QLabel(tr("(HH:MM:SS)"), page), row, 2);
    if (extra) grid->addWidget(extra, row, 3);
  };
  addRow(0, tr("Set &Start Time:"), maskedtStartTime, btnStartHere);
  addRow(1, tr("Set E&nd Time:"), maskedtEndTime, btnEndHere);
  addRow(2, tr("Trim Length:"), maskedtLength, nullptr);
  grid->addWidget(btnReset, 3, 0);
  grid->addWidget(ckApplyAll, 3, 1, 1, 3);
  grid->setColumnStretch(4, 1);
  tabs->addTab(page, tr("Trim"));
  tabs->setAccessibleName(tr("Trim"));

  // The buttons that ArrangePreviewDialog returns are kept for the tab order and the connections
  // below.
  const TDialogButtons buttons = ArrangePreviewDialog(*this, preview, top, tabs);
  btnDefault = buttons.Default;
  btnOk = buttons.Ok;
  btnCancel = buttons.Cancel;

  setTabOrder(maskedtStartTime, btnStartHere);
  setTabOrder(btnStartHere, maskedtEndTime);
  setTabOrder(maskedtEndTime, btnEndHere);
  setTabOrder(btnEndHere, btnReset);
  setTabOrder(btnReset, ckApplyAll);
  setTabOrder(ckApplyAll, btnDefault);
  setTabOrder(btnDefault, btnOk);
  setTabOrder(btnOk, btnCancel);
  setTabOrder(btnCancel, preview->imgbtnPlay);

  // Only the start and end fields are watched; eventFilter turns their focus-out into a check.
  maskedtStartTime->installEventFilter(this);
  maskedtEndTime->installEventFilter(this);
  connect(&player_, &TPreviewPlayer::Loaded, this, &TfrmTrim::OnLoaded);
  connect(preview, &TPreviewView::PlayClicked, this, &TfrmTrim::PlayClick);
  connect(preview, &TPreviewView::PauseClicked, this, &TfrmTrim::PauseClick);
  connect(btnReset, &QPushButton::clicked, this, &TfrmTrim::ResetClick);
  // Default does exactly what Reset does.
  connect(btnDefault, &QPushButton::clicked, this, &TfrmTrim::ResetClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmTrim::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnStartHere, &QPushButton::clicked, this, [this] { SetHere(maskedtStartTime); });
  connect(btnEndHere, &QPushButton::clicked, this, [this] { SetHere(maskedtEndTime); });
}

TfrmTrim::~TfrmTrim() = default;

TFileRow* TfrmTrim::CurrentRow() {
  // Null when no model is bound, the row is -1, or the row is past the end, for example after the
  // list shrank.
  if (!rows_ || row_ < 0 || row_ >= rows_->List().Count()) return nullptr;
  return &rows_->List().Row(row_);
}

int TfrmTrim::Edit(TFileListModel& rows, int row) {
  Load(rows, row);
  return exec();
}

void TfrmTrim::Load(TFileListModel& rows, int row) {
  rows_ = &rows;
  row_ = row;
  lblSourceName->clear();
  preview->lblPTS->clear();
  lblLength->clear();
  ckApplyAll->setChecked(false);
  // The timer stays off until OnLoaded finds video in the new file.
  player_.SetTimerActive(false);
  TFileRow* current = CurrentRow();
  if (!current) {
    player_.Close();
    times_ = TTrimTimes{};
    return;
  }
  const TlvFilesRecord& record = current->Record;
  const QString source = QString::fromStdString(record.SourceFile);
  lblSourceName->setText(ShortSourceName(source));
  // Until the file is open its length is the row's whole seconds.
  times_.Duration = std::chrono::seconds(record.SourceDuration);
  // A negative stored start is clamped to zero.
  times_.Start = std::max(record.TrimStart, TMediaTime::zero());
  // A positive length means the row already has a chosen end. For example, a start of 30 s and a
  // length of 60 s give an end of 90 s and a length field of 00:01:00. Otherwise the end is the
  // whole duration.
  rowTrimmed_ = record.TrimLength > TMediaTime::zero();
  times_.End = rowTrimmed_ ? times_.Start + record.TrimLength : times_.Duration;
  maskedtStartTime->setText(FormatHMS(times_.Start));
  maskedtEndTime->setText(FormatHMS(times_.End));
  maskedtLength->setText(FormatHMS(times_.End - times_.Start));
  // Loading finishes later, when OnLoaded is called through the Loaded signal.
  player_.LoadPreview(source);
}

void TfrmTrim::OnLoaded(const TPreviewFile& file) {
  if (file.Opened) {
    // Converts the microsecond length to TMediaTime's unit, truncating.
    const TMediaTimeUs duration(file.DurationUs);
    times_.Duration = std::chrono::duration_cast<TMediaTime>(duration);
    lblLength->setText(FormatSeconds(file.DurationUs) + tr(" Second"));
    // A trimmed row keeps its stored end; an untrimmed row's end moves to the file's real length.
    if (!rowTrimmed_) {
      times_.End = times_.Duration;
      maskedtEndTime->setText(FormatHMS(duration));
      maskedtLength->setText(FormatHMS(duration - times_.Start));
    }
  }
  // A file with video starts playing at once; one without it leaves the timer off.
  if (file.HasVideo()) {
    player_.SetStopped(false);
    player_.SetTimerActive(true);
  } else {
    player_.SetTimerActive(false);
  }
}

void TfrmTrim::PlayClick() {
  // A stopped player resumes; one that is not stopped loads the row's file again.
  if (player_.Stopped()) {
    player_.SetStopped(false);
    player_.SetTimerActive(true);
  } else if (TFileRow* current = CurrentRow()) {
    player_.LoadPreview(QString::fromStdString(current->Record.SourceFile));
  }
}

void TfrmTrim::PauseClick() {
  player_.SetStopped(true);
}

bool TfrmTrim::eventFilter(QObject* watched, QEvent* event) {
  // Leaving a field within the dialog checks it; the dialog itself losing
  // the focus (another window, the dialog closing) does not.
  if (event->type() == QEvent::FocusOut && !checking_ &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
    if (watched == maskedtStartTime) LeaveStart();
    if (watched == maskedtEndTime) LeaveEnd();
  }
  // The event is always passed on, so the fields still handle it normally.
  return QDialog::eventFilter(watched, event);
}

// A non-empty LengthText updates the length field even when there is nothing to warn about.
// checking_ stays set while the warning box and the refocus move the focus, so these moves do not
// start another check.
void TfrmTrim::ShowCheck(const TTrimFieldCheck& check, QLineEdit* field) {
  if (!check.LengthText.isEmpty()) maskedtLength->setText(check.LengthText);
  if (check.Message == TTrimMessage::None) return;
  checking_ = true;
  field->setText(check.FieldText);
  ShowWarning(this, tr("Warning"), TrimMessageText(check.Message));
  field->setFocus();
  checking_ = false;
}

void TfrmTrim::LeaveStart() {
  ShowCheck(LeaveStartField(times_, Digits(maskedtStartTime)), maskedtStartTime);
}

void TfrmTrim::LeaveEnd() {
  ShowCheck(LeaveEndField(times_, Digits(maskedtEndTime)), maskedtEndTime);
}

void TfrmTrim::SetHere(QLineEdit* field) {
  // The player's position becomes a time through its track. The same check as leaving the field
  // then runs, so a time set by a button follows the same rules as a typed one.
  const int64_t time = player_.Track().TimeOf(player_.Position());
  field->setText(FormatHMS(time));
  if (field == maskedtStartTime)
    LeaveStart();
  else
    LeaveEnd();
}

void TfrmTrim::ResetClick() {
  // Six digits fill the mask as 00:00:00.
  maskedtStartTime->setText("000000");
  maskedtEndTime->setText(FormatHMS(times_.Duration));
  maskedtLength->setText(FormatHMS(times_.Duration));
  times_.Start = TMediaTime::zero();
  times_.End = times_.Duration;
  // The model's stored trim for the row is cleared at once, not on Ok.
  if (rows_) rows_->ClearTrim(row_);
  // Moving the focus to the start field would otherwise check the field that loses it.
  checking_ = true;
  maskedtStartTime->setFocus();
  checking_ = false;
}

void TfrmTrim::OkClick() {
  // With no row there is nothing to store; the dialog just closes as accepted.
  if (!CurrentRow()) {
    accept();
    return;
  }
  const TRowsApplied applied = rows_->ApplyTrim(
      row_, TrimOnOk(times_), ckApplyAll->isChecked() ? TApplyTo::CheckedRows : TApplyTo::Row);
  // Checked rows shorter than the chosen part stay unchanged; their names are listed one per line.
  if (!applied.Unchanged.empty())
    ShowWarning(this, kProductName,
                tr("These checked files are shorter than the chosen part and were left unchanged:\n") +
                    rows_->FileNamesOf(applied.Unchanged).join("\n"));
  accept();
}

void TfrmTrim::done(int result) {
  // accept and reject both end here, so Ok, Cancel, Escape and the close button all stop the timer
  // and close the file.
  player_.SetTimerActive(false);
  player_.Close();
  QDialog::done(result);
}
