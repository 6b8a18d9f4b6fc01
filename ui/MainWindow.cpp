/*
 * Builds the main window by calling CreateActions, CreateControls, CreateMenus, ConnectBatch and
 * LoadFields in that order, then reads the stored skin. The window owns the batch, the list's
 * model and view (which read the batch's list in place), the preview group, the progress dialog
 * and the list saver, and its destructor takes them apart in the order those references need.
 * Format and folder changes flow from the controls into the settings and the batch. Links, file
 * picking and folder picking go through the replaceable function members OpenAddress, ChooseFiles
 * and ChooseOutputFolder.
 */
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/FormatProfiles.h"
#include "app/GlobalUnit.h"
#include "app/ListSaver.h"
#include "app/Settings.h"
#include "app/desktop/OutputFolder.h"
#include "app/desktop/ProgramFiles.h"
#include "app/desktop/Snapshots.h"
#include "app/desktop/SourceFilter.h"
#include "ui/AboutBox.h"
#include "ui/AppIcons.h"
#include "ui/FileListDelegate.h"
#include "ui/FileListView.h"
#include "ui/FolderChooser.h"
#include "ui/FormatListSeparator.h"
#include "ui/MessageBoxes.h"
#include "ui/PreviewGroup.h"
#include "ui/ProgressDialog.h"
#include "ui/Skins.h"

namespace {

// Removes each & that is not followed by another &, for screen-reader names. Example: "&Add"
// becomes "Add", and "Save && Exit" becomes "Save & Exit".
QString WithoutMnemonic(QString text) {
  return text.remove(QRegularExpression("&(?!&)"));
}

// A flat toolbar button, picture above text, carrying an action.
QToolButton* ToolbarButton(QWidget* parent, QAction* action) {
  auto* button = new QToolButton(parent);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(32, 32));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setMinimumSize(66, 69);
  // The accessible name is taken from the action's text once, here; a later change of that text
  // does not update it.
  button->setAccessibleName(WithoutMnemonic(action->text()));
  return button;
}

QPushButton* Button(QWidget* parent, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(WithoutMnemonic(text));
  // Not auto-default, so focusing the button does not make it the window's default button.
  button->setAutoDefault(false);
  return button;
}

// A push button that carries an action: clicks trigger it, and it follows
// the action's enabled state.
void BindButton(QPushButton* button, QAction* action) {
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button,
                   [button, action] { button->setEnabled(action->isEnabled()); });
  // The current state is copied once, since changed fires only on later changes.
  button->setEnabled(action->isEnabled());
}

}  // namespace

// The actions must exist before the controls and menus that use them.
TfrmMain::TfrmMain(TGlobalObject& global, TSystemActions* actions, QWidget* parent)
    : QMainWindow(parent), global_(global), actions_(actions) {
  batch_ = std::make_unique<TDesktopBatch>(global_, actions_);
  // OpenAddress starts as a no-op, so the help, web and about-box links do nothing until the owner
  // assigns it.
  OpenAddress = [](const QString&) {};
  CreateActions();
  CreateControls();
  CreateMenus();
  ConnectBatch();
  LoadFields();

  // The about box and the folder chooser, created on first use and kept.
  ConnectDialog(dlgAbout, [this] {
    // The about box is parented to the window and kept; its link handler forwards to OpenAddress
    // and always returns true.
    if (!about_) {
      about_ = new TfrmAbout(global_, this);
      about_->OpenAddress = [this](const QString& address) {
        OpenAddress(address);
        return true;
      };
    }
    about_->exec();
  });
  // Both are replaceable function members; the folder one edits folder in place and returns
  // whether a folder was chosen.
  ChooseFiles = [this](const QString& folder) {
    return QFileDialog::getOpenFileNames(this, tr("Add"), folder, SourceFilter());
  };
  ChooseOutputFolder = [this](QString& folder) {
    return ChooseFolderFor(this, global_, settings::OutPutDir, folder);
  };
  ConnectDialog(dlgFolder, [this] {
    QString folder = edDirectory->text();
    // Cancelled or unset: the field and the rows' destinations stay as they were.
    if (!ChooseOutputFolder || !ChooseOutputFolder(folder)) return;
    ShowOutputFolder();
    // The rows' destinations move to the new folder.
    batch_->RefreshDestinations();
  });

  // A stored skin outside 0..kSkinCount-1 falls back to skin 0; the delegate then follows whatever
  // ApplySkin made current.
  const int skin = ReadSettingInt(global_, settings::SkinIndex);
  ApplySkin(skin >= 0 && skin < kSkinCount ? skin : 0);
  listDelegate->SetSkin(CurrentSkin());
  setWindowTitle(QString::fromStdString(global_.ProductName() + global_.VersionText()));
  setWindowIcon(AppIcon(icons::Program));
  resize(786, 534);
  UpdateBatchControls();
}

TfrmMain::~TfrmMain() {
  // The controls that show the batch's list go before the batch; then the
  // batch stops the conversion and takes its handlers off the converter.
  delete progress_;
  progress_ = nullptr;
  delete takeCentralWidget();
  // The last change is written while the batch's list still exists.
  saver_.reset();
  batch_.reset();
}

// Every widget here is a child of the central widget, which the destructor deletes before the
// batch.
void TfrmMain::CreateControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);

  btnAdd = ToolbarButton(central, actAdd);
  btnRemove = ToolbarButton(central, actRemove);
  btnClear = ToolbarButton(central, actClear);
  btnSettings = ToolbarButton(central, actSettings);
  btnStart = ToolbarButton(central, actStart);
  btnExit = ToolbarButton(central, actExit);
  btnStop = Button(central, tr("Stop"));
  btnPause = Button(central, tr("Pause"));
  btnResume = Button(central, tr("Resume"));
  // Stop, Pause and Resume start hidden, placed after the stretch at the toolbar's right end.
  for (QPushButton* hidden : {btnStop, btnPause, btnResume}) hidden->hide();
  connect(btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
  connect(btnPause, &QPushButton::clicked, this, &TfrmMain::btnPauseClick);
  connect(btnResume, &QPushButton::clicked, this, &TfrmMain::btnResumeClick);

  auto* toolbar = new QHBoxLayout;
  toolbar->setSpacing(2);
  for (QWidget* button :
       {static_cast<QWidget*>(btnAdd), static_cast<QWidget*>(btnRemove), static_cast<QWidget*>(btnClear),
        static_cast<QWidget*>(btnSettings), static_cast<QWidget*>(btnStart), static_cast<QWidget*>(btnExit)})
    toolbar->addWidget(button);
  toolbar->addStretch(1);
  toolbar->addWidget(btnStop);
  toolbar->addWidget(btnPause);
  toolbar->addWidget(btnResume);

  lvFiles = new TFileListView(central);
  lvFiles->setAccessibleName(tr("Files"));
  // The model reads the batch's list in place and follows the batch's changes, so the batch has to
  // outlive the view, which is why the destructor deletes the central widget first.
  listModel = new TFileListModel(batch_->List(), lvFiles);
  listModel->Follow(*batch_);
  lvFiles->setModel(listModel);
  connect(listModel, &TFileListModel::ColumnsShown, lvFiles, &TFileListView::ApplyColumnWidths);
  listDelegate = new TFileListDelegate(lvFiles);
  lvFiles->setItemDelegate(listDelegate);
  // The background is looked up in a skin folder beside the format ini file; a missing file yields
  // a null pixmap.
  const QString background =
      QFileInfo(QString::fromStdString(global_.FormatIniFile())).absolutePath() + "/skin/lvBack.png";
  lvFiles->SetBackground(QPixmap(background));
  connect(lvFiles, &TFileListView::FilesDropped, this, &TfrmMain::AddFiles);
  connect(lvFiles, &TFileListView::DeleteRequested, this, &TfrmMain::btnRemoveClick);
  // The popup's entries are refreshed first, then it opens at the click point, mapped from
  // viewport to screen coordinates.
  connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdatePopupMenu();
    popup->popup(lvFiles->viewport()->mapToGlobal(at));
  });

  mmoLog = new QPlainTextEdit(central);
  mmoLog->setReadOnly(true);
  mmoLog->setAccessibleName(tr("Log"));
  // The log keeps at most 5000 lines, dropping the oldest first.
  mmoLog->setMaximumBlockCount(5000);

  auto* listAndLog = new QSplitter(Qt::Vertical, central);
  listAndLog->addWidget(lvFiles);
  listAndLog->addWidget(mmoLog);
  // The list gets four parts of the height for each part the log gets.
  listAndLog->setStretchFactor(0, 4);
  listAndLog->setStretchFactor(1, 1);
  listAndLog->setChildrenCollapsible(true);

  preview = new TPreviewGroup(central);

  auto* middle = new QHBoxLayout;
  middle->addWidget(listAndLog, 1);
  middle->addWidget(preview, 0);

  auto* group2 = new QGroupBox(central);
  group2->setAccessibleName(tr("Output"));
  auto* label1 = new QLabel(tr("Output Format:"), group2);
  cbOutputFormat = new QComboBox(group2);
  cbOutputFormat->setAccessibleName(tr("Output Format"));
  cbOutputFormat->setMaxVisibleItems(21);
  cbOutputFormat->setMinimumContentsLength(30);
  cbOutputFormat->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  label1->setBuddy(cbOutputFormat);
  btnOptions = Button(group2, tr("Settings"));
  auto* label2 = new QLabel(tr("Output Directory:"), group2);
  edDirectory = new QLineEdit(group2);
  edDirectory->setReadOnly(true);
  edDirectory->setAccessibleName(tr("Output Directory"));
  label2->setBuddy(edDirectory);
  {
    // The read-only folder field is drawn on the Midlight colour instead of the normal base
    // colour.
    QPalette palette = edDirectory->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Midlight));
    edDirectory->setPalette(palette);
  }
  btnBrows = Button(group2, tr("Brows"));
  btnOpen = Button(group2, tr("Open"));
  // Options and Brows follow their actions, so they stay disabled until the Settings window and
  // the folder chooser are connected.
  BindButton(btnOptions, actSettings);
  BindButton(btnBrows, actBrows);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);

  auto* fields = new QGridLayout(group2);
  fields->addWidget(label1, 0, 0);
  fields->addWidget(cbOutputFormat, 0, 1, 1, 2);
  fields->addWidget(btnOptions, 0, 3);
  fields->addWidget(label2, 1, 0);
  fields->addWidget(edDirectory, 1, 1);
  fields->addWidget(btnBrows, 1, 2);
  fields->addWidget(btnOpen, 1, 3);
  fields->setColumnStretch(1, 1);

  btnStartBelow = new QToolButton(central);
  btnStartBelow->setDefaultAction(actStart);
  btnStartBelow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnStartBelow->setIconSize(QSize(40, 40));
  btnStartBelow->setMinimumSize(121, 75);
  btnStartBelow->setFocusPolicy(Qt::StrongFocus);
  btnStartBelow->setAccessibleName(tr("Start"));
  QFont big = btnStartBelow->font();
  big.setBold(true);
  // 1.4 times the default size, so a 9-point font becomes 12.6 points.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  btnStartBelow->setFont(big);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(group2, 1);
  bottom->addWidget(btnStartBelow, 0, Qt::AlignCenter);

  auto* layout = new QVBoxLayout(central);
  layout->addLayout(toolbar);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);

  // Tab order: the toolbar left to right, the list, the log, the preview,
  // the output fields, the big Start.
  QWidget* order[] = {btnAdd,
                      btnRemove,
                      btnClear,
                      btnSettings,
                      btnStart,
                      btnExit,
                      lvFiles,
                      mmoLog,
                      preview->trcPreview,
                      preview->imgbtnPlay,
                      preview->imgbtnPause,
                      preview->imgbtnStop,
                      preview->imgbtnSnap,
                      cbOutputFormat,
                      btnOptions,
                      edDirectory,
                      btnBrows,
                      btnOpen,
                      btnStartBelow};
  // Chains each neighbouring pair: btnAdd to btnRemove, btnRemove to btnClear, on to btnOpen to
  // btnStartBelow.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Each user change stores the index and tells the batch; -1, from an emptied box, is ignored.
  // LoadFields blocks this signal while filling the box and sets the batch itself.
  connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    WriteSettingInt(global_, settings::OutPutFormat, index);
    batch_->SetFormatIndex(index);
  });
  // Every text change is stored; ShowOutputFolder blocks this signal so showing the folder never
  // rewrites the setting.
  connect(edDirectory, &QLineEdit::textChanged, this,
          [this](const QString& text) { WriteSetting(global_, settings::OutPutDir, text.toStdString()); });
}

// A stored format outside the filled list falls back to 0; for example, a stored 40 with 30
// entries selects entry 0.
void TfrmMain::LoadFields() {
  std::vector<std::string> formats;
  FillFormatList(formats);
  const QSignalBlocker blockFormat(cbOutputFormat);
  cbOutputFormat->clear();
  for (const std::string& format : formats) cbOutputFormat->addItem(QString::fromStdString(format));
  int format = ReadSettingInt(global_, settings::OutPutFormat);
  if (format < 0 || format >= cbOutputFormat->count()) format = 0;
  DecorateFormatList(cbOutputFormat);
  // Loading the media libraries to look at the encoders waits until the
  // window is up.
  QTimer::singleShot(0, this, [this] { MarkUnavailableFormats(cbOutputFormat, global_); });
  cbOutputFormat->setCurrentIndex(format);
  batch_->SetFormatIndex(format);

  ShowOutputFolder();
  batch_->SetTechnicalDetails(ReadSettingFlag(global_, settings::ShowTechnicalDetails));
}

void TfrmMain::ShowOutputFolder() {
  // Shown, not stored: the settings keep their own spelling of the folder.
  const QSignalBlocker blockFolder(edDirectory);
  edDirectory->setText(OutputFolderInUse(global_));
  edDirectory->setCursorPosition(0);
}

// Created on first use and parented to the window; its snapshot warnings and errors appear over
// the progress dialog, not the main window.
TfrmProgress& TfrmMain::ProgressDialog() {
  if (!progress_) {
    progress_ = new TfrmProgress(*batch_, this);
    progress_->SaveSnapshot = [this](const QImage& full, const QImage& small) {
      const TSnapshotResult result = SaveSnapshots(global_, full, small);
      if (!result.Warning.isEmpty()) ShowWarning(progress_, tr("Warning"), result.Warning);
      if (!result.Error.isEmpty())
        ShowError(progress_, QString::fromStdString(global_.ProductName()), result.Error);
    };
  }
  return *progress_;
}

void TfrmMain::btnOpenClick() {
  const std::string folder = ReadFolderSetting(global_, settings::OutPutDir);
  // Needs the field to show more than two characters and a system-actions object; the folder that
  // opens is read from the settings, not from the field.
  if (edDirectory->text().size() > 2 && actions_) actions_->OpenFolder(folder);
}

// closing_ is set before the stop so the saver's list builder saves the batch as not running and
// turns Converting rows into Stopped ones; the saver is then told of the change and flushed before
// the close is accepted, which it always is.
void TfrmMain::closeEvent(QCloseEvent* event) {
  closing_ = true;
  batch_->Stop();
  if (saver_) {
    saver_->Changed();
    saver_->Flush();
  }
  // The progress dialog's timer is stopped so it no longer fires while the window closes.
  if (progress_) progress_->Timer1.stop();
  preview->SetState(TPreviewGroup::psStopped);
  event->accept();
}
