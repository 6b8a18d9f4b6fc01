/*
 * Adds files and waits for AddFinished; the spy is set first so an emit inside AddFiles still
 * counts.
 */
#include "tests/gui/MainWindowTesting.h"

#include <QSignalSpy>

#include "ui/MainWindow.h"

bool AddAndWait(TfrmMain& window, const QStringList& names) {
  QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
  window.AddFiles(names);
  return !finished.isEmpty() || finished.wait(30000);
}
