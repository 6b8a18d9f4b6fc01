// bench_windows: how soon the main window shows after the program starts, and
// how long adding 100 files takes while the window keeps repainting.
//
//   bench_windows [--runs N] [--media FOLDER]
//
// Each start is measured in a fresh process (this program started again with
// --start-once), from the process's creation (its start time in /proc) to
// the first paint of the main window. Adding runs in this process on 100
// copies of the generated test media.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GlobalUnit.h"
#include "ui/ExceptionHandler.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/SplashWindow.h"

namespace {

// Milliseconds since this process was created, from /proc/self/stat's start
// time (clock ticks since boot) and the boot-time clock.
double MsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces) start after ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: starttime
  const double startMs = std::stod(field) * 1000.0 / double(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startMs;
}

// Counts paints of a widget and remembers when the first came.
class TPaintWatch : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// Private settings so the bench never touches the user's.
TAppPaths BenchPaths(const QTemporaryDir& home) {
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  TAppPaths paths = TAppPaths::FromEnvironment();
  paths.ProgramFolder = std::string(TOVRIN_PROGRAM_DIR) + "/";
  return paths;
}

int StartOnce(int argc, char** argv) {
  QTemporaryDir home;
  const TAppPaths paths = BenchPaths(home);
  TApplication application(argc, argv);
  TGlobalObject& global = CreateGlobalObject(paths);
  double shownMs = -1;
  {
    // As the program starts: the splash first, then the main window.
    auto* splash = new TfrmCover();
    splash->ShowNow();
    TfrmMain window(global, nullptr);
    TPaintWatch watch;
    window.lvFiles->viewport()->installEventFilter(&watch);
    window.show();
    QElapsedTimer cap;
    cap.start();
    while (watch.Paints == 0 && cap.elapsed() < 10000) application.processEvents(QEventLoop::AllEvents, 10);
    shownMs = MsSinceProcessStart();
    splash->close();
  }
  FreeGlobalObject();
  std::printf("%.1f\n", shownMs);
  return 0;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[size_t(p * double(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int runs = 10;
  QString media = TOVRIN_FIXTURE_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--start-once") return StartOnce(argc, argv);
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (arg == "--media" && i + 1 < argc) media = argv[++i];
  }

  // 1. Program start to the main window shown, each in a fresh process.
  std::vector<double> starts;
  for (int run = 0; run < runs; ++run) {
    QProcess child;
    child.start(QString::fromLocal8Bit(argv[0]), {"--start-once"});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
      std::fprintf(stderr, "start run %d failed: %s\n", run, child.readAllStandardError().constData());
      return 1;
    }
    starts.push_back(QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble());
  }
  std::printf(
      "start to main window shown (%d runs): median %.0f ms, 90th percentile %.0f ms, worst %.0f ms"
      " (goal <= 500 ms)\n",
      runs, Percentile(starts, 0.5), Percentile(starts, 0.9), Percentile(starts, 1.0));

  // 2. Adding 100 files: copies of the generated media under 100 names.
  const QStringList sources = {"avi_mpeg4_mp3.avi", "mp4_h264_aac.mp4", "flv_flv1_mp3.flv",
                               "mov_h264_aac.mov",  "tone.mp3",         "tone.wav",
                               "wmv_wmv2_wma2.wmv", "mpg_mpeg1_mp2.mpg"};
  QTemporaryDir home;
  const TAppPaths paths = BenchPaths(home);
  QDir(home.path()).mkpath("files");
  QStringList names;
  for (int i = 0; i < 100; ++i) {
    const QString source = media + "/" + sources[i % sources.size()];
    const QString name = QString("%1/files/file%2_%3")
                             .arg(home.path())
                             .arg(i, 3, 10, QChar('0'))
                             .arg(sources[i % sources.size()]);
    if (!QFile::copy(source, name)) {
      std::fprintf(stderr, "cannot copy %s (generate the test media first: build/tests/make-fixtures %s)\n",
                   qPrintable(source), qPrintable(media));
      return 1;
    }
    names << name;
  }
  TApplication application(argc, argv);
  TGlobalObject& global = CreateGlobalObject(paths);
  {
    TfrmMain window(global, nullptr);
    window.show();
    application.processEvents();
    TPaintWatch watch;
    window.lvFiles->viewport()->installEventFilter(&watch);
    // The event loop's responsiveness: the longest gap between ticks of a
    // 10 ms timer while the files are added.
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longestGap = std::max(longestGap, now - lastTick);
      lastTick = now;
    });
    QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
    clock.start();
    ticker.start();
    window.AddFiles(names);
    const qint64 called = clock.elapsed();
    if (finished.isEmpty() && !finished.wait(60000)) {
      std::fprintf(stderr, "adding did not finish\n");
      return 1;
    }
    const qint64 total = clock.elapsed();
    ticker.stop();
    std::printf(
        "adding 100 files: %lld ms until the last row (goal <= 2000 ms); the Add call returned after %lld ms;"
        " %d rows; longest event-loop gap %lld ms; %d repaints of the list meanwhile\n",
        static_cast<long long>(total), static_cast<long long>(called), window.Batch().List().Count(),
        static_cast<long long>(longestGap), watch.Paints);
  }
  FreeGlobalObject();
  return 0;
}
