#pragma once
// TfmDirectory: the folder chooser for the output and snapshot folders. A
// tree of the file system's folders with the home folder, the desktop and
// the mounted volumes one click away; Ok refuses folders on optical discs and
// folders the user cannot write to, and stays open.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <QString>
#include <functional>

#include "app/GlobalUnit.h"
#include "app/Settings.h"

class QFileSystemModel;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeView;

class TfmDirectory : public QDialog {
  Q_OBJECT

public:
  // Tests of a chosen folder. The real ones look at the mount and the
  // folder's permissions; tests install their own.
  using TFolderTest = std::function<bool(const QString& folder)>;
  struct TFolderTests {
    TFolderTest IsOptical;
    TFolderTest IsWritable;
  };
  // Installs tests for every chooser; empty members restore the real ones.
  // Returns the tests it replaced.
  static TFolderTests SetFolderTests(TFolderTests tests);

  // Whether folder lies on an optical disc: its mount's file system is
  // iso9660 or udf, or the mount's device is an optical drive.
  static bool IsOnOpticalDrive(const QString& folder);
  // The same decision from a mount's file-system type and device path.
  static bool IsOpticalMount(const QString& fileSystemType, const QString& device);
  // Whether the user may create files in folder.
  static bool IsWritableFolder(const QString& folder);

  explicit TfmDirectory(QWidget* parent = nullptr);

  // Selects folder in the tree (and shows it); the home folder when it does
  // not exist.
  void SelectFolder(const QString& folder);
  // The folder chosen with Ok; empty after Cancel or any other closing.
  QString SelectedFolder() const { return selectedFolder_; }
  // The folder currently selected in the tree; empty when none.
  QString CurrentFolder() const;

  QLabel* lblPrompt = nullptr;
  QListWidget* lstPlaces = nullptr;
  QTreeView* stview_selectdir = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void btnOkClick();
  void btnCancelClick();
  void PlaceChosen(QListWidgetItem* item);
  void UpdateOk();
  void FillPlaces();
  void RestoreSelection();

  QFileSystemModel* model_ = nullptr;
  QString selectedFolder_;
  QString wantedFolder_;           // the folder the user (or SelectFolder) chose in the tree
  bool restoreSelection_ = false;  // the model dropped that folder's entry
};

// Shows the chooser modally at folderField (a stored folder text, mapped
// through the default folder). When the user chooses a folder that differs
// from folderField, writes it to key at once, puts it in folderField and
// returns true; otherwise leaves both alone and returns false.
bool ChooseFolderFor(QWidget* parent, const TGlobalObject& global, const TSettingKey& key,
                     QString& folderField);
