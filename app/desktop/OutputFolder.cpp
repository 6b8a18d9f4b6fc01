/*
 * Decides whether a stored output folder is usable and falls back to the default folder when it is
 * not.
 */
#include "app/desktop/OutputFolder.h"

#include <QDir>
#include <QFileInfo>

#include "app/Settings.h"

bool FolderCanBeMade(const QString& folder) {
  if (folder.isEmpty()) return false;
  QString path = QDir::cleanPath(QDir(folder).absolutePath());
  // An existing folder is used as it is, as the naming of outputs does.
  if (QFileInfo(path).exists()) return QFileInfo(path).isDir();
  // Climbs one parent at a time until one exists; reaching the root, whose parent is itself,
  // without finding one gives false.
  for (;;) {
    const QString parent = QFileInfo(path).path();
    if (parent == path) return false;
    path = parent;
    const QFileInfo info(path);
    if (info.exists()) return info.isDir() && info.isWritable() && info.isExecutable();
  }
}

QString OutputFolderInUse(const TGlobalObject& global) {
  const QString stored = QString::fromStdString(ReadFolderSetting(global, settings::OutPutDir));
  if (FolderCanBeMade(stored)) return stored;
  return QString::fromStdString(global.DefaultFolder());
}
