/*
 * Builds the folder chooser dialog: a list of places beside a tree that shows only folders, from a
 * QFileSystemModel rooted at "/". The tree's current index sets wantedFolder_ and enables or
 * disables Ok. The model loads lazily and replaces rows, so the dialog notes when a removed row
 * held the current folder and selects that folder again once rows are inserted or a directory
 * finishes loading. Ok runs the optical and writable checks, using the tests installed through
 * SetFolderTests where a member is set, keeps the folder and accepts. ChooseFolderFor wraps one
 * modal run and stores the result.
 */
#include "ui/FolderChooser.h"

#include <unistd.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/MessageBoxes.h"

namespace {

// One function-local static, built on first use and shared by every chooser. An empty member makes
// btnOkClick use the real check.
TfmDirectory::TFolderTests& InstalledTests() {
  static TfmDirectory::TFolderTests tests;
  return tests;
}

QString ProductCaption() {
  // Uses the product name of GlobalObject when it is set, and otherwise the built-in kProductName.
  return GlobalObject ? QString::fromStdString(GlobalObject->ProductName()) : QString::fromUtf8(kProductName);
}

// A block device's name without its partition number ("sr0", "sda1" -> "sda").
QString BlockDeviceName(const QString& device) {
  // canonicalFilePath follows symbolic links (a link /dev/cdrom pointing to /dev/sr0 gives "sr0")
  // and returns an empty string for a path that does not exist, in which case the given path's
  // last component is used.
  const QString resolved = QFileInfo(device).canonicalFilePath();
  return QFileInfo(resolved.isEmpty() ? device : resolved).fileName();
}

// SCSI peripheral type 5 is a CD/DVD drive.
bool SysfsSaysOptical(const QString& name) {
  if (name.isEmpty()) return false;
  // A device with no such sysfs file, or one that cannot be read, counts as not optical. Otherwise
  // its trimmed contents must be exactly "5".
  QFile type(QStringLiteral("/sys/class/block/") + name + QStringLiteral("/device/type"));
  return type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "5";
}

}  // namespace

TfmDirectory::TFolderTests TfmDirectory::SetFolderTests(TFolderTests tests) {
  // Copies the current tests out before moving the new ones in, so passing the returned value back
  // later restores the earlier state.
  TFolderTests previous = InstalledTests();
  InstalledTests() = std::move(tests);
  return previous;
}

bool TfmDirectory::IsOpticalMount(const QString& fileSystemType, const QString& device) {
  // The type is compared in lower case. An iso9660 or udf file system is optical whatever its
  // device.
  const QString type = fileSystemType.toLower();
  if (type == QLatin1String("iso9660") || type == QLatin1String("udf")) return true;
  // Devices that are not /dev paths, such as network or memory file systems, are never treated as
  // optical drives.
  if (!device.startsWith(QLatin1String("/dev/"))) return false;
  const QString name = BlockDeviceName(device);
  return name.startsWith(QLatin1String("sr")) || name.startsWith(QLatin1String("cdrom")) ||
         name.startsWith(QLatin1String("dvd")) || SysfsSaysOptical(name);
}

bool TfmDirectory::IsOnOpticalDrive(const QString& folder) {
  // A folder whose mount cannot be found (an invalid QStorageInfo) counts as not optical.
  const QStorageInfo mount(folder);
  if (!mount.isValid()) return false;
  return IsOpticalMount(QString::fromUtf8(mount.fileSystemType()), QString::fromUtf8(mount.device()));
}

// Write permission lets the user create entries, and execute permission lets them enter the
// folder; both are required.
bool TfmDirectory::IsWritableFolder(const QString& folder) {
  // access() also reports a read-only mount, which the permission bits do not.
  return QFileInfo(folder).isDir() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

TfmDirectory::TfmDirectory(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Brows"));

  lblPrompt = new QLabel(tr("Please select an output directory:"), this);

  lstPlaces = new QListWidget(this);
  lstPlaces->setObjectName(QStringLiteral("lstPlaces"));
  lstPlaces->setAccessibleName(tr("Places"));
  lstPlaces->setFixedWidth(150);

  model_ = new QFileSystemModel(this);
  // The model lists only folders, without "." and "..", and never renames or deletes anything;
  // setRootPath starts loading from the root.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  model_->setRootPath(QStringLiteral("/"));

  stview_selectdir = new QTreeView(this);
  stview_selectdir->setObjectName(QStringLiteral("stview_selectdir"));
  stview_selectdir->setAccessibleName(tr("Folders"));
  stview_selectdir->setModel(model_);
  // Hides every column after the name (size, type and date), leaving a one-column tree.
  for (int column = 1; column < model_->columnCount(); ++column) stview_selectdir->hideColumn(column);
  stview_selectdir->header()->hide();
  stview_selectdir->setSelectionMode(QAbstractItemView::SingleSelection);
  stview_selectdir->setMinimumSize(300, 320);
  lblPrompt->setBuddy(stview_selectdir);

  btnOk = new QPushButton(tr("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* views = new QHBoxLayout;
  views->addWidget(lstPlaces);
  views->addWidget(stview_selectdir, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblPrompt);
  layout->addLayout(views, 1);
  layout->addLayout(buttons);
  // The dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(lstPlaces, stview_selectdir);
  setTabOrder(stview_selectdir, btnOk);
  setTabOrder(btnOk, btnCancel);

  connect(btnOk, &QPushButton::clicked, this, &TfmDirectory::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfmDirectory::btnCancelClick);
  connect(lstPlaces, &QListWidget::itemActivated, this, &TfmDirectory::PlaceChosen);
  connect(lstPlaces, &QListWidget::itemClicked, this, &TfmDirectory::PlaceChosen);
  // setModel has already run here; it creates the tree's selection model, so these connections
  // attach to the one in use.
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // An invalid current index, as when the model drops the row, leaves wantedFolder_
            // alone, so RestoreSelection can still find the folder.
            if (current.isValid()) wantedFolder_ = model_->filePath(current);
            UpdateOk();
          });
  // CurrentFolder also requires the current index to be selected, and that can change without the
  // current index moving.
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfmDirectory::UpdateOk);
  // The model fills in the background and replaces an entry whose details
  // arrive later, which drops the selection: note it and select the same
  // folder again once the model has settled.
  connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            // Walks from the current index up through its parents. If it or any parent falls in
            // the removed range under the same parent, the current folder is going away. For
            // example, with /home/a/b current, removing row "a" under /home sets the flag.
            for (QModelIndex index = stview_selectdir->currentIndex(); index.isValid();
                 index = index.parent()) {
              if (index.parent() == parent && index.row() >= first && index.row() <= last) {
                restoreSelection_ = true;
                return;
              }
            }
          });
  // Queued, so RestoreSelection runs after the model has finished inserting rather than inside its
  // signal.
  connect(model_, &QAbstractItemModel::rowsInserted, this, &TfmDirectory::RestoreSelection,
          Qt::QueuedConnection);
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    RestoreSelection();
    UpdateOk();
    const QString current = CurrentFolder();
    // Appending '/' keeps a sibling such as "/home/ab" from counting as lying inside "/home/a".
    // The view scrolls only when the loaded path is the current folder or one of its parents.
    if (!current.isEmpty() && (current == path || current.startsWith(path.endsWith('/') ? path : path + '/')))
      stview_selectdir->scrollTo(stview_selectdir->currentIndex(), QAbstractItemView::PositionAtCenter);
  });

  // The places are filled first, then the home folder is selected as the starting point.
  FillPlaces();
  SelectFolder(QDir::homePath());
}

void TfmDirectory::FillPlaces() {
  // Paths that are empty or not folders are skipped. A path already listed (compared by the stored
  // UserRole path) is skipped too, so the first label given for a path wins.
  const auto add = [this](const QString& label, const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) return;
    for (int row = 0; row < lstPlaces->count(); ++row)
      if (lstPlaces->item(row)->data(Qt::UserRole).toString() == path) return;
    auto* item = new QListWidgetItem(label, lstPlaces);
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
  };
  add(tr("Home"), QDir::homePath());
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (desktop != QDir::homePath()) add(tr("Desktop"), desktop);
  for (const QStandardPaths::StandardLocation location :
       {QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation}) {
    const QString path = QStandardPaths::writableLocation(location);
    if (path != QDir::homePath()) add(QStandardPaths::displayName(location), path);
  }
  add(tr("File System"), QStringLiteral("/"));
  // Removable and other volumes the user mounted; system mounts (pseudo file
  // systems, /boot, /sys ...) are left out.
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    // The root is skipped because "File System" already lists it; volumes that are invalid or not
    // ready are also left out.
    if (!volume.isValid() || !volume.isReady() || root == QLatin1String("/")) continue;
    if (!QString::fromUtf8(volume.device()).startsWith(QLatin1String("/dev/"))) continue;
    const bool userMount =
        root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/mnt/")) ||
        root.startsWith(QLatin1String("/run/media/")) || root.startsWith(QDir::homePath() + '/');
    if (!userMount) continue;
    add(volume.displayName().isEmpty() ? root : volume.displayName(), root);
  }
}

void TfmDirectory::RestoreSelection() {
  // model_->index can be invalid while the folder's parents are still loading. The flag then stays
  // set, so a later insertion or load tries again.
  if (!restoreSelection_ || wantedFolder_.isEmpty()) return;
  const QModelIndex index = model_->index(wantedFolder_);
  if (!index.isValid()) return;
  // Cleared before setCurrentIndex, whose currentChanged signal writes the same path back into
  // wantedFolder_.
  restoreSelection_ = false;
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  UpdateOk();
}

void TfmDirectory::SelectFolder(const QString& folder) {
  // A missing path or a file falls back to the home folder, and a relative path is made absolute.
  const QString path = QFileInfo(folder).isDir() ? QFileInfo(folder).absoluteFilePath() : QDir::homePath();
  wantedFolder_ = path;
  restoreSelection_ = false;
  const QModelIndex index = model_->index(path);
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  // Expanding makes the model load the folder's children.
  stview_selectdir->expand(index);
  UpdateOk();
}

QString TfmDirectory::CurrentFolder() const {
  const QModelIndex index = stview_selectdir->currentIndex();
  // Returns empty when there is no current index, when it is not selected, or when it is not a
  // folder. Clearing the selection therefore disables Ok.
  if (!index.isValid() || !stview_selectdir->selectionModel()->isSelected(index) || !model_->isDir(index))
    return {};
  return model_->filePath(index);
}

void TfmDirectory::UpdateOk() {
  const QString folder = CurrentFolder();
  // Also checks that the folder still exists on disk, since the model's entry can be stale.
  btnOk->setEnabled(!folder.isEmpty() && QFileInfo(folder).isDir());
}

void TfmDirectory::PlaceChosen(QListWidgetItem* item) {
  if (!item) return;
  SelectFolder(item->data(Qt::UserRole).toString());
}

void TfmDirectory::showEvent(QShowEvent* event) {
  // Clears the last run's result, so reusing a dialog never returns an earlier choice.
  selectedFolder_.clear();
  UpdateOk();
  QDialog::showEvent(event);
}

void TfmDirectory::btnOkClick() {
  // Cleared first, so a refused folder leaves SelectedFolder empty.
  selectedFolder_.clear();
  const QString folder = CurrentFolder();
  if (folder.isEmpty()) return;
  const TFolderTests& tests = InstalledTests();
  // The optical test runs before the writable one. A folder on a disc gets the CD-ROM message, not
  // the permission warning.
  const bool optical = tests.IsOptical ? tests.IsOptical(folder) : IsOnOpticalDrive(folder);
  if (optical) {
    ShowInformation(this, ProductCaption(),
                    tr("Output folder cannot be located in CD-ROM.Please select another folder."));
    // On refusal the dialog stays open so the user can pick another folder.
    return;
  }
  const bool writable = tests.IsWritable ? tests.IsWritable(folder) : IsWritableFolder(folder);
  if (!writable) {
    ShowWarning(this, ProductCaption(),
                tr("You cannot write to the folder ") + QDir::toNativeSeparators(folder) +
                    tr(".Please select another folder."));
    return;
  }
  selectedFolder_ = folder;
  accept();
}

void TfmDirectory::btnCancelClick() {
  selectedFolder_.clear();
  reject();
}

bool ChooseFolderFor(QWidget* parent, const TGlobalObject& global, const TSettingKey& key,
                     QString& folderField) {
  TfmDirectory chooser(parent);
  chooser.SelectFolder(QString::fromStdString(global.MapFolderText(folderField.toStdString())));
  // The result of exec is not used; Cancel and any other closing leave SelectedFolder empty, which
  // the next line catches.
  chooser.exec();
  const QString chosen = chooser.SelectedFolder();
  // The choice is compared with the stored text, not with the mapped path. The setting is written
  // before folderField changes.
  if (chosen.isEmpty() || chosen == folderField) return false;
  WriteSetting(global, key, chosen.toStdString());
  folderField = chosen;
  return true;
}
