#include "ui/MainDialogs.h"

#include <QComboBox>

#include "app/Settings.h"
#include "ui/FileInfoDialog.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/TracksDialog.h"
#include "ui/WatermarkDialog.h"

namespace {

// The selected row's file, or the first row's without a selection; empty for
// an empty list.
QString SelectedSource(TfrmMain& window) {
  const TFileList& list = window.Batch().List();
  if (list.Empty()) return {};
  const int row = list.Selected() >= 0 ? list.Selected() : 0;
  return QString::fromStdString(list.Row(row).Record.SourceFile);
}

}  // namespace

void ConnectFormatAndFileDialogs(TfrmMain& window) {
  TfrmMain* main = &window;
  // The windows are children of the main window: created once, freed with it.
  window.ConnectDialog(TfrmMain::dlgSettings, [main] {
    auto* dialog = main->findChild<TfrmSettings*>();
    if (!dialog) {
      dialog = new TfrmSettings(main->Global(), main);
      // OK chose a format: the main window's list shows it (and stores it).
      QObject::connect(dialog, &TfrmSettings::FormatChosen, main->cbOutputFormat,
                       &QComboBox::setCurrentIndex);
    }
    dialog->Execute(main->cbOutputFormat->currentIndex());
  });
  window.ConnectDialog(TfrmMain::dlgPreference, [main] {
    auto* dialog = main->findChild<TfrmPreference*>();
    if (!dialog) dialog = new TfrmPreference(main->Global(), main);
    if (dialog->Execute())
      main->Batch().SetTechnicalDetails(ReadSettingFlag(main->Global(), settings::ShowTechnicalDetails));
  });
  window.ConnectDialog(TfrmMain::dlgFileInfo, [main] {
    auto* dialog = main->findChild<TfrmFileInfo*>();
    if (!dialog) dialog = new TfrmFileInfo(main);
    dialog->Execute(SelectedSource(*main));
  });
  window.ConnectDialog(TfrmMain::dlgWaterMark, [main] {
    auto* dialog = main->findChild<TfrmWaterMark*>();
    if (!dialog) dialog = new TfrmWaterMark(main);
    dialog->Execute(*main->listModel);
  });
  window.ConnectDialog(TfrmMain::dlgTracks, [main] {
    auto* dialog = main->findChild<TfrmTracks*>();
    if (!dialog) dialog = new TfrmTracks(main);
    dialog->Execute(*main->listModel);
  });
}
