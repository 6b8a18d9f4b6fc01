#pragma once
// TfrmMain: the program's main window. Its concerns live in separate files:
// MainWindow.cpp (controls, layout, fields, showing and closing),
// MainMenus.cpp (actions, menus and their enable and hide rules, skins),
// MainBatch.cpp (the batch operations, the converter's events, the log).
//
// Threads: the user-interface thread. The batch's events arrive as signals
// of TDesktopBatch, already on this thread.
#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "app/BatchTotals.h"
#include "app/SystemActions.h"
#include "app/desktop/DesktopBatch.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TFileListDelegate;
class TFileListModel;
class TFileListView;
class TGlobalObject;
class TListSaver;
class TPreviewGroup;
class TfrmAbout;
class TfrmProgress;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // actions: the end-of-batch actions (open folder, power off); may be null.
  // Both must outlive the window.
  TfrmMain(TGlobalObject& global, TSystemActions* actions, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The windows another module opens from this one: each has its menu
  // entries and buttons here, disabled until its window is connected.
  enum TDialog {
    dlgSettings,    // File > Settings, the toolbar's Settings, the Settings button
    dlgCrop,        // Edit > Crop, popup Crop
    dlgTrim,        // Edit > Trim, popup Trim
    dlgWaterMark,   // Edit > Water Mark, popup Water Mark
    dlgFileInfo,    // popup "Video Infomation"
    dlgPreference,  // Tools > Preference
    dlgAbout,       // Help > About
    dlgFolder,      // the Brows button
    dlgSupport,     // Help > Support and Contact
    dlgTracks,      // Edit > Tracks, popup Tracks
  };
  // Connects a window: its entries call open and follow their enable rules.
  void ConnectDialog(TDialog dialog, std::function<void()> open);
  bool DialogConnected(TDialog dialog) const { return dialogs_.count(dialog) > 0; }

  // Seams: how a web address is opened (default: the desktop's browser) and
  // how the end of a batch is announced while the window is not active
  // (default: nothing).
  std::function<void(const QString& address)> OpenAddress;
  std::function<void(const QString& title, const QString& body)> Notify;
  // How Brows asks for the output folder: starts at folder, puts the choice
  // there and stores it; false when nothing new was chosen (default: the
  // program's folder chooser).
  std::function<bool(QString& folder)> ChooseOutputFolder;
  // How Add asks for files: starts in folder; empty when cancelled
  // (default: the desktop's open dialog with the source filter).
  std::function<QStringList(const QString& folder)> ChooseFiles;

  TDesktopBatch& Batch() { return *batch_; }
  TGlobalObject& Global() { return global_; }
  // Created on first use and kept.
  TfrmProgress& ProgressDialog();
  bool HasProgressDialog() const { return progress_ != nullptr; }

  // Add for given names (the open dialog's, the command line's, a drop's;
  // a folder gives the source files inside it); the next Add dialog opens in
  // their folder.
  void AddFiles(const QStringList& names);

  // Keeps the list in the file at path from now on: restores the rows saved
  // there (after those already listed), recovers a batch the last run left
  // unfinished, then saves every change (coalesced, atomic). What went wrong
  // or was recovered is said in a message box and in the log. Call once,
  // before files of the command line are added.
  void UseSavedList(const QString& path);
  // The saver, once UseSavedList was called (null before).
  TListSaver* ListSaver() { return saver_.get(); }
  // Popup "Check failed rows": the rows that failed, were stopped or
  // interrupted are checked, the others unchecked.
  void CheckFailedRows();
  // Applies the menu rules that run when a menu opens.
  void UpdateEditMenu();
  void UpdatePopupMenu();
  void UpdateSkinMenu();
  // Chooses a skin as its menu entry does.
  void ChooseSkin(int index);
  // Enables and disables the batch controls for the list and batch state.
  void UpdateBatchControls();
  // Shows the folder converted files really go to in the Output Directory
  // field (the stored text may be the default's spelling, or a folder that
  // cannot be made).
  void ShowOutputFolder();

  // Controls.
  QToolButton* btnAdd = nullptr;
  QToolButton* btnRemove = nullptr;
  QToolButton* btnClear = nullptr;
  QToolButton* btnSettings = nullptr;
  QToolButton* btnStart = nullptr;
  QToolButton* btnExit = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnResume = nullptr;
  TFileListView* lvFiles = nullptr;
  TFileListModel* listModel = nullptr;
  TFileListDelegate* listDelegate = nullptr;
  QPlainTextEdit* mmoLog = nullptr;
  TPreviewGroup* preview = nullptr;
  QComboBox* cbOutputFormat = nullptr;
  QPushButton* btnOptions = nullptr;
  QLineEdit* edDirectory = nullptr;
  QPushButton* btnBrows = nullptr;
  QPushButton* btnOpen = nullptr;
  QToolButton* btnStartBelow = nullptr;

  // Menus and their entries.
  QMenu* mnuFile = nullptr;
  QMenu* mnuEdit = nullptr;
  QMenu* mnuTools = nullptr;
  QMenu* mnuSkin = nullptr;
  QMenu* mnuHelp = nullptr;
  QMenu* popup = nullptr;
  QAction* actAdd = nullptr;
  QAction* actRemove = nullptr;
  QAction* actClear = nullptr;
  QAction* actStart = nullptr;
  QAction* actSettings = nullptr;
  QAction* actExit = nullptr;
  QAction* actCrop = nullptr;
  QAction* actTrim = nullptr;
  QAction* actWaterMark = nullptr;
  QAction* actTracks = nullptr;
  QAction* actCheckAll = nullptr;
  QAction* actUncheckAll = nullptr;
  QAction* actReverseCheck = nullptr;
  QAction* actCheck = nullptr;
  QAction* actUncheck = nullptr;
  QAction* actPreference = nullptr;
  std::array<QAction*, 7> actSkins{};
  QAction* actHelp = nullptr;
  QAction* actWebSite = nullptr;
  QAction* actSupport = nullptr;
  QAction* actAbout = nullptr;
  QAction* actBrows = nullptr;
  QAction* popCrop = nullptr;
  QAction* popTrim = nullptr;
  QAction* popWaterMark = nullptr;
  QAction* popTracks = nullptr;
  QAction* popInfo = nullptr;
  QAction* popAdd = nullptr;
  QAction* popRemove = nullptr;
  QAction* popClear = nullptr;
  QAction* popStart = nullptr;
  QAction* popCheckFailed = nullptr;

  // The operations of the toolbar, menus and popup.
  // Add's open dialog; true when files were chosen (their rows follow).
  bool btnAddClick();
  void btnRemoveClick();
  void btnClearClick();
  void btnStartClick();
  void btnStopClick();
  void btnPauseClick();
  void btnResumeClick();
  void btnOpenClick();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // MainWindow.cpp
  void CreateControls();
  void LoadFields();
  // MainMenus.cpp
  void CreateActions();
  void CreateMenus();
  QAction* DialogAction(TDialog dialog, QAction* action);
  void RefreshDialogActions();
  // MainBatch.cpp
  void ConnectBatch();
  void AppendLog(const QString& line);
  void SyncSelection();
  void OnRowsChanged();
  void OnMessage(TBatchMessage kind, const QString& caption, const QString& text);
  void OnProgress(const TProgressTexts& progress);
  void OnJobEnded(const TJobEnd& end);
  void OnBatchEnded(const TBatchSummary& summary);
  void OnPausedChanged(bool paused);

  TGlobalObject& global_;
  TSystemActions* actions_;
  std::unique_ptr<TDesktopBatch> batch_;
  TfrmProgress* progress_ = nullptr;
  TfrmAbout* about_ = nullptr;
  std::multimap<TDialog, QAction*> dialogActions_;
  std::map<TDialog, std::function<void()>> dialogs_;
  // The media of the running batch's jobs.
  TBatchTotals batchTotals_;
  bool closing_ = false;
  // MainList.cpp: the saved list.
  void SaveListSoon();
  std::unique_ptr<TListSaver> saver_;
};
