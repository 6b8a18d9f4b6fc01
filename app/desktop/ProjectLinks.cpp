/*
 * Picks the help page: the local copy that FindProgramFile finds when there is one, otherwise the
 * global object's web address.
 */
#include "app/desktop/ProjectLinks.h"

#include <QCoreApplication>

#include "app/desktop/ProgramFiles.h"

QUrl HelpPageUrl(const TGlobalObject& global, const QString& programFolder) {
  const QString local = FindProgramFile(QString::fromUtf8(kLocalHelpPage), programFolder);
  if (!local.isEmpty()) return QUrl::fromLocalFile(local);
  return QUrl(QString::fromStdString(global.HelpPageUrl()));
}

QUrl HelpPageUrl(const TGlobalObject& global) {
  return HelpPageUrl(global, QCoreApplication::applicationDirPath());
}
