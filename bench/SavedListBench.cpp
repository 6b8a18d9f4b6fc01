// bench_saved_list: how long the main window takes to bring back a saved list
// of thousands of rows, and what one save of such a list costs.
//
//   bench_saved_list [--rows N,...] [--runs N]
//
// For each row count a list is written whose rows name real files (half of
// them) and gone ones (the other half, shown as missing), with a trim, a crop
// and every fifth row with a watermark. Measured, median of the runs:
// - read: LoadSavedList alone (reading and parsing the file);
// - restore: UseSavedList of a fresh main window (offscreen) up to the list
//   shown, the saver in place; then the first paint of the list;
// - the longest stop of the event loop while restoring (the window is not
//   responsive for that long): the restore runs in one turn of the loop;
// - save: one write of the list as the saver makes it (JSON text and atomic
//   replace), and the file's size.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/GlobalUnit.h"
#include "app/SavedList.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

TSavedList MakeList(int rows, const QString& folder) {
  TSavedList list;
  for (int i = 0; i < rows; ++i) {
    TFileRow row;
    const QString name = QString("%1/clip %2 – ünïcode.avi").arg(folder).arg(i);
    if (i % 2 == 0) {
      QFile file(name);
      if (file.open(QIODevice::WriteOnly)) file.write("x");
    }
    row.Record.SourceFile = (i % 2 == 0 ? name : name + ".gone").toStdString();
    row.Record.DestFile = QString("%1/out/clip %2_(new).mp4").arg(folder).arg(i).toStdString();
    row.Record.SourceDuration = 60 + i % 300;
    row.Length = std::to_string(row.Record.SourceDuration);
    row.Record.TrimStart = TMediaTime(1000);
    row.Record.TrimLength = TMediaTime(30000);
    row.TrimmedLength = "30";
    row.Record.CropTop = 8;
    row.Record.CropBottom = 8;
    if (i % 5 == 0) {
      row.Record.Watermark.AddText = true;
      row.Record.Watermark.Text = "Holiday 2026";
    }
    row.State = i % 3 == 0 ? TRowState::Done : TRowState::Waiting;
    row.Checked = i % 3 != 0;
    list.Rows.push_back(std::move(row));
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::vector<int> counts{1000, 5000, 20000};
  int runs = 5;
  const QStringList arguments = application.arguments();
  for (int i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--rows") {
      counts.clear();
      for (const QString& count : arguments[i + 1].split(',')) counts.push_back(count.toInt());
    } else if (arguments[i] == "--runs") {
      runs = std::max(1, arguments[i + 1].toInt());
    }
  }
  QTemporaryDir root;
  qputenv("HOME", (root.path() + "/home").toUtf8());
  qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
  TAppPaths paths = TAppPaths::FromEnvironment();
  paths.ProgramFolder = std::string(TOVRIN_PROGRAM_DIR) + "/";
  TGlobalObject& global = CreateGlobalObject(paths);
  SetMessageHandler([](const TMessageRequest&) { return QMessageBox::Ok; });

  std::printf("%8s %10s %12s %12s %12s %10s %10s\n", "rows", "read ms", "restore ms", "paint ms",
              "longest ms", "save ms", "file KB");
  for (const int count : counts) {
    const QString folder = root.path() + QString("/media%1").arg(count);
    QDir().mkpath(folder);
    const QString path = root.path() + QString("/list%1.json").arg(count);
    const TSavedList list = MakeList(count, folder);
    std::string error;
    if (!WriteSavedList(path.toStdString(), list, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::vector<double> read, restore, paint, save;
    for (int run = 0; run < runs; ++run) {
      QElapsedTimer clock;
      clock.start();
      TSavedList back;
      LoadSavedList(path.toStdString(), back);
      read.push_back(double(clock.nsecsElapsed()) / 1e6);

      TfrmMain window(global, nullptr);
      window.show();
      QApplication::processEvents();
      clock.restart();
      window.UseSavedList(path);
      restore.push_back(double(clock.nsecsElapsed()) / 1e6);
      if (window.Batch().List().Count() != count) {
        std::fprintf(stderr, "restored %d rows of %d\n", window.Batch().List().Count(), count);
        return 1;
      }
      clock.restart();
      window.lvFiles->viewport()->repaint();
      paint.push_back(double(clock.nsecsElapsed()) / 1e6);

      clock.restart();
      WriteSavedListText(path.toStdString() + ".copy",
                         SavedListToJson(SavedListOf(window.Batch().List(), false)), error);
      save.push_back(double(clock.nsecsElapsed()) / 1e6);
      window.close();
    }
    const double restoreMs = Median(restore);
    std::printf("%8d %10.1f %12.1f %12.1f %12.1f %10.1f %10lld\n", count, Median(read), restoreMs,
                Median(paint), restoreMs + Median(paint), Median(save), QFile(path).size() / 1024);
  }
  FreeGlobalObject();
  return 0;
}
