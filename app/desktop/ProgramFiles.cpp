/*
 * Finds a program data file, first beside the program and then under the installed data folder,
 * and returns its canonical path, or an empty string.
 */
#include "app/desktop/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString FindProgramFile(const QString& relative, const QString& programFolder) {
  if (programFolder.isEmpty() || relative.isEmpty()) return {};
  const QDir folder(programFolder);
  // A copy beside the program wins over the installed one. Only regular files count, so a folder
  // with the same name is skipped.
  for (const QString& candidate : {relative, QString::fromUtf8(kInstalledDataFolder) + relative}) {
    const QFileInfo file(folder.filePath(candidate));
    if (file.isFile()) return file.canonicalFilePath();
  }
  return {};
}

QString FindProgramFile(const QString& relative) {
  return FindProgramFile(relative, QCoreApplication::applicationDirPath());
}
