// TfrmMain: actions, the main menu, the list's popup menu, their enable and
// hide rules, and the skin entries.
#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QMenuBar>
#include <QStyle>
#include <QUrl>

#include "app/GlobalUnit.h"
#include "app/Settings.h"
#include "app/desktop/ProjectLinks.h"
#include "ui/AppIcons.h"
#include "ui/FileListDelegate.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/RowFitSize.h"
#include "ui/Skins.h"

namespace {

// The action is parented to the given object, so Qt deletes it with that parent; this overload
// gives it no icon.
QAction* NewAction(QObject* parent, const QString& text) {
  return new QAction(text, parent);
}

// Same as the text-only overload, with the icon looked up by name through AppIcon.
QAction* NewAction(QObject* parent, const QString& text, const TIconName& icon) {
  auto* action = new QAction(AppIcon(icon), text, parent);
  return action;
}

}  // namespace

// Every action is built here, before CreateControls and CreateMenus use it (the constructor calls
// them in that order). Toolbar buttons, push buttons and menus share these objects, so enabling or
// disabling one action changes each place that shows it.
void TfrmMain::CreateActions() {
  actAdd = NewAction(this, tr("&Add"), icons::Add);
  actRemove = NewAction(this, tr("&Remove"), icons::Remove);
  actClear = NewAction(this, tr("&Clear"), icons::Clear);
  actStart = NewAction(this, tr("&Start"), icons::Start);
  actSettings = NewAction(this, tr("Se&ttings"), icons::Settings);
  actExit = NewAction(this, tr("&Exit"), icons::Exit);
  // Crop, Trim, Water Mark and Tracks have separate pop* twins below, so the Edit menu and the
  // list's popup can each give the same window a different enabled state.
  actCrop = NewAction(this, tr("&Crop"));
  actTrim = NewAction(this, tr("&Trim"));
  actWaterMark = NewAction(this, tr("&Water Mark"));
  actTracks = NewAction(this, tr("Trac&ks"));
  // "&Crop" takes C: Check All answers to A.
  actCheckAll = NewAction(this, tr("Check &All"), icons::CheckAll);
  actUncheckAll = NewAction(this, tr("&Uncheck All"), icons::UncheckAll);
  actReverseCheck = NewAction(this, tr("&Reverse Check"), icons::ReverseCheck);
  actCheck = NewAction(this, tr("C&heck"));
  actUncheck = NewAction(this, tr("U&ncheck"));
  actPreference = NewAction(this, tr("&Preference"), icons::Preferences);
  actHelp = NewAction(this, tr("&Help"), icons::Help);
  actWebSite = NewAction(this, tr("&Web Site"));
  actSupport = NewAction(this, tr("&Support and Contact"));
  actAbout = NewAction(this, tr("&About"));
  actBrows = NewAction(this, tr("Brows"), icons::FolderBrowse);
  popCrop = NewAction(this, tr("&Crop"));
  popTrim = NewAction(this, tr("&Trim"));
  popWaterMark = NewAction(this, tr("&Water Mark"));
  popTracks = NewAction(this, tr("Trac&ks"));
  popInfo = NewAction(this, tr("Video Infomation"));
  popAdd = NewAction(this, tr("Add"));
  popRemove = NewAction(this, tr("Remove"));
  popClear = NewAction(this, tr("Clear"));
  popStart = NewAction(this, tr("Start"));
  popCheckFailed = NewAction(this, tr("Check &failed rows"));

  // The toolbar shows "&Settings"; the menu entry is "Se&ttings".
  actSettings->setIconText(tr("&Settings"));
  actHelp->setShortcut(QKeySequence::HelpContents);

  connect(actAdd, &QAction::triggered, this, &TfrmMain::btnAddClick);
  connect(actRemove, &QAction::triggered, this, &TfrmMain::btnRemoveClick);
  connect(actClear, &QAction::triggered, this, &TfrmMain::btnClearClick);
  connect(actStart, &QAction::triggered, this, &TfrmMain::btnStartClick);
  // Exit goes through close(), so closeEvent's stop-and-save steps run just as for any other way
  // of closing the window.
  connect(actExit, &QAction::triggered, this, &TfrmMain::close);
  // The list's model checks the rows and announces it.
  connect(actCheckAll, &QAction::triggered, this, [this] { listModel->CheckAll(); });
  connect(actUncheckAll, &QAction::triggered, this, [this] { listModel->UncheckAll(); });
  connect(actReverseCheck, &QAction::triggered, this, [this] { listModel->ReverseCheck(); });
  connect(actCheck, &QAction::triggered, this, [this] { listModel->CheckSelected(); });
  connect(actUncheck, &QAction::triggered, this, [this] { listModel->UncheckSelected(); });
  connect(popAdd, &QAction::triggered, this, &TfrmMain::btnAddClick);
  connect(popRemove, &QAction::triggered, this, &TfrmMain::btnRemoveClick);
  connect(popClear, &QAction::triggered, this, &TfrmMain::btnClearClick);
  connect(popStart, &QAction::triggered, this, &TfrmMain::btnStartClick);
  connect(popCheckFailed, &QAction::triggered, this, &TfrmMain::CheckFailedRows);
  // OpenAddress is a no-op from the constructor, so Help, Web Site and Support do nothing until
  // the window's owner assigns it.
  connect(actHelp, &QAction::triggered, this, [this] { OpenAddress(HelpPageUrl(global_).toString()); });
  connect(actWebSite, &QAction::triggered, this, [this] { OpenAddress(WebSiteUrl(global_).toString()); });
  connect(actSupport, &QAction::triggered, this, [this] { OpenAddress(SupportPageUrl().toString()); });

  // The other windows' entries, disabled until their window is connected.
  DialogAction(dlgSettings, actSettings);
  // Crop, Trim, Water Mark and Tracks each get one Edit-menu entry and one popup entry under the
  // same key, so both run the same connected opener.
  DialogAction(dlgCrop, actCrop);
  DialogAction(dlgCrop, popCrop);
  DialogAction(dlgTrim, actTrim);
  DialogAction(dlgTrim, popTrim);
  DialogAction(dlgWaterMark, actWaterMark);
  DialogAction(dlgWaterMark, popWaterMark);
  DialogAction(dlgTracks, actTracks);
  DialogAction(dlgTracks, popTracks);
  DialogAction(dlgFileInfo, popInfo);
  DialogAction(dlgPreference, actPreference);
  DialogAction(dlgAbout, actAbout);
  DialogAction(dlgFolder, actBrows);

  // A non-exclusive group: the check marks are set by hand in UpdateSkinMenu and ChooseSkin, which
  // is why ChooseSkin must restore the mark when the current skin is clicked again.
  auto* skins = new QActionGroup(this);
  skins->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
  // One entry per skin, each lambda capturing its own index i, which is also its slot in actSkins
  // and the value ChooseSkin stores.
  for (int i = 0; i < kSkinCount; ++i) {
    actSkins[static_cast<size_t>(i)] = NewAction(this, tr(SkinAt(i).MenuText));
    QAction* entry = actSkins[static_cast<size_t>(i)];
    entry->setCheckable(true);
    skins->addAction(entry);
    connect(entry, &QAction::triggered, this, [this, i] { ChooseSkin(i); });
  }
}

// The opener is looked up in dialogs_ when the entry is triggered, not when it is connected, so a
// window connected later through ConnectDialog is reached with no reconnecting; a trigger for a
// key with no opener does nothing.
QAction* TfrmMain::DialogAction(TDialog dialog, QAction* action) {
  dialogActions_.emplace(dialog, action);
  action->setEnabled(false);
  connect(action, &QAction::triggered, this, [this, dialog] {
    if (const auto found = dialogs_.find(dialog); found != dialogs_.end()) found->second();
  });
  return action;
}

// A second call for the same key replaces the first opener. The refresh enables those entries
// whose only rule is that their window is connected.
void TfrmMain::ConnectDialog(TDialog dialog, std::function<void()> open) {
  dialogs_[dialog] = std::move(open);
  RefreshDialogActions();
}

void TfrmMain::RefreshDialogActions() {
  // Entries without a rule of their own follow only whether their window is
  // connected; the list-dependent ones get their state when their menu opens.
  for (const auto& [dialog, action] : dialogActions_) {
    // These five keys also depend on the rows, the selection and the running batch, so they stay
    // disabled from DialogAction until UpdateEditMenu or UpdatePopupMenu first runs.
    if (dialog == dlgCrop || dialog == dlgTrim || dialog == dlgWaterMark || dialog == dlgFileInfo ||
        dialog == dlgTracks)
      continue;
    action->setEnabled(DialogConnected(dialog));
  }
}

// The Edit menu, the Skin submenu and the popup recompute their entries in aboutToShow handlers,
// so nothing has to track each change of the list or the batch.
void TfrmMain::CreateMenus() {
  mnuFile = menuBar()->addMenu(tr("&File"));
  mnuFile->addActions({actAdd, actRemove, actClear, actStart});
  mnuFile->addSeparator();
  mnuFile->addActions({actSettings, actExit});

  mnuEdit = menuBar()->addMenu(tr("&Edit"));
  mnuEdit->addActions({actCrop, actTrim, actWaterMark, actTracks});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actCheckAll, actUncheckAll, actReverseCheck});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actCheck, actUncheck});
  connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditMenu);

  mnuTools = menuBar()->addMenu(tr("&Tools"));
  mnuTools->addAction(actPreference);
  mnuSkin = mnuTools->addMenu(tr("&Skin"));
  // actSkins is filled in CreateActions, which therefore has to run before this.
  for (QAction* entry : actSkins) mnuSkin->addAction(entry);
  connect(mnuSkin, &QMenu::aboutToShow, this, &TfrmMain::UpdateSkinMenu);

  mnuHelp = menuBar()->addMenu(tr("&Help"));
  mnuHelp->addAction(actHelp);
  mnuHelp->addSeparator();
  mnuHelp->addActions({actWebSite, actSupport, actAbout});

  // The size this row's output is fitted into, in place of the format's.
  QAction* popFitSize = NewAction(this, tr("Fit into si&ze..."));
  popFitSize->setObjectName("popFitSize");
  connect(popFitSize, &QAction::triggered, this, [this] {
    const TFileList& list = batch_->List();
    // Checked again on trigger: the entry's enabled state was computed when the popup opened, and
    // a batch may have started since.
    if (batch_->Running() || list.Selected() < 0) return;
    // Asked on a copy: rows an Add under way appends while the question is
    // open may move the list's rows in memory.
    const int row = list.Selected();
    TlvFilesRecord asked = list.Row(row).Record;
    AskRowFitSize(this, QString::fromStdString(global_.ProductName()), asked);
    // Only FitSize is copied back into the row through the model, so the rest of the record keeps
    // its current values.
    listModel->EditRecord(row, [&asked](TlvFilesRecord& record) { record.FitSize = asked.FitSize; });
  });
  popup = new QMenu(this);
  popup->addActions({popCrop, popTrim, popWaterMark, popTracks, popFitSize, popInfo});
  // A second aboutToShow handler beside UpdatePopupMenu's: popFitSize has no window key, so it
  // gets its own rule of a non-empty list, a selected row and an idle batch.
  connect(popup, &QMenu::aboutToShow, popFitSize, [this, popFitSize] {
    popFitSize->setEnabled(!batch_->List().Empty() && batch_->List().Selected() >= 0 && !batch_->Running());
  });
  popup->addSeparator();
  popup->addActions({popAdd, popRemove, popClear, popStart});
  popup->addSeparator();
  popup->addAction(popCheckFailed);
  connect(popup, &QMenu::aboutToShow, this, &TfrmMain::UpdatePopupMenu);
}

// Check entries need a non-empty list and an idle batch; the four editing windows also need their
// opener connected. Example: a two-row list, idle, with Crop connected but Tracks not, enables
// Crop and leaves Tracks disabled.
void TfrmMain::UpdateEditMenu() {
  const bool rows = !batch_->List().Empty() && !batch_->Running();
  for (QAction* entry : {actCheckAll, actUncheckAll, actReverseCheck, actCheck, actUncheck})
    entry->setEnabled(rows);
  actCrop->setEnabled(rows && DialogConnected(dlgCrop));
  actTrim->setEnabled(rows && DialogConnected(dlgTrim));
  actWaterMark->setEnabled(rows && DialogConnected(dlgWaterMark));
  actTracks->setEnabled(rows && DialogConnected(dlgTracks));
}

// Runs on aboutToShow and also directly before popup() in the context-menu handler. Most entries
// need a selected row in an idle batch; Add needs only an idle batch, so files can still be added
// to an empty list.
void TfrmMain::UpdatePopupMenu() {
  const bool selected = !batch_->List().Empty() && batch_->List().Selected() >= 0 && !batch_->Running();
  popCrop->setEnabled(selected && DialogConnected(dlgCrop));
  popTrim->setEnabled(selected && DialogConnected(dlgTrim));
  popWaterMark->setEnabled(selected && DialogConnected(dlgWaterMark));
  popTracks->setEnabled(selected && DialogConnected(dlgTracks));
  popInfo->setEnabled(selected && DialogConnected(dlgFileInfo));
  for (QAction* entry : {popRemove, popClear, popStart}) entry->setEnabled(selected);
  popAdd->setEnabled(!batch_->Running());
  // The scan stops at the first Failed, Stopped or Interrupted row; only when one exists and no
  // batch runs is the retry entry enabled.
  bool retry = false;
  const TFileList& list = batch_->List();
  for (int row = 0; row < list.Count() && !retry; ++row) {
    const TRowState state = list.Row(row).State;
    retry = state == TRowState::Failed || state == TRowState::Stopped || state == TRowState::Interrupted;
  }
  popCheckFailed->setEnabled(retry && !batch_->Running());
}

// Checks the entry matching the stored index; a stored value outside 0..kSkinCount-1 leaves every
// entry unchecked.
void TfrmMain::UpdateSkinMenu() {
  const int stored = ReadSettingInt(global_, settings::SkinIndex);
  for (int i = 0; i < kSkinCount; ++i) actSkins[static_cast<size_t>(i)]->setChecked(i == stored);
}

// Out-of-range indexes are ignored.
void TfrmMain::ChooseSkin(int index) {
  if (index < 0 || index >= kSkinCount) return;
  if (index == CurrentSkin()) {
    // The current skin: nothing changes (a click on a checked entry would
    // otherwise uncheck it).
    UpdateSkinMenu();
    return;
  }
  // The window and the list's delegate take the new skin, the marks are reset so only index is
  // checked, the index is stored for the next start, and the viewport is repainted so the delegate
  // draws with the new skin.
  ApplySkin(index);
  listDelegate->SetSkin(index);
  for (int i = 0; i < kSkinCount; ++i) actSkins[static_cast<size_t>(i)]->setChecked(i == index);
  WriteSettingInt(global_, settings::SkinIndex, index);
  lvFiles->viewport()->update();
}
