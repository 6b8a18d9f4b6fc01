// tovrin-convert: the headless front end. It converts files with the same
// batch core, the same settings files and the same format profiles as the
// windows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/Batch.h"
#include "app/FileListEdits.h"
#include "app/FormatOverrides.h"
#include "app/FormatProfiles.h"
#include "app/GlobalUnit.h"
#include "app/IniFile.h"
#include "app/SavedList.h"
#include "app/Settings.h"
#include "cli/CliOptionTable.h"
#include "cli/CliOptions.h"
#include "cli/CliQueue.h"
#include "cli/CliView.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/ProgramFolder.h"
#include "engine/probe/AVProbe.h"

namespace {

constexpr const char* kProgram = "tovrin-convert";

// Written by the signal handler, read by the main loop.
volatile sig_atomic_t interrupted = 0;
// The main loop sleeps in poll() on the read end; job threads (through the
// batch's wake-up) and the signal handler write a byte to wake it.
int wakePipe[2] = {-1, -1};

void Wake() {
  const char byte = 0;
  // Non-blocking: a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
}

void OnInterrupt(int) {
  interrupted = 1;
  Wake();
}

bool MakeWakePipe() {
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Every stop signal stops the batch as Ctrl-C does: the file being
  // converted is closed with its trailer, files not yet started leave
  // nothing behind.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A closed terminal and a service manager may send their signal more than
  // once (the shell passes its hang-up on to its jobs): each repeat is the
  // same stop.
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A second Ctrl-C, typed by a person, ends the program at once.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  // Output to a reader that went away (a pipe closed with the terminal)
  // fails quietly instead of ending the program halfway through a file.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void EmptyWakePipe() {
  char bytes[256];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Prints the information text of each file; 1 when any file did not open.
int PrintInfo(const std::vector<std::string>& files) {
  if (!LoadMediaLibraries(BundledLibraryFolder(), true)) {
    std::fprintf(stderr, "%s\n", MediaLibrariesError().c_str());
    return 1;
  }
  FF.av_log_set_level(AV_LOG_ERROR);
  int status = 0;
  for (const std::string& file : files) {
    TAVProbe probe;
    if (!probe.OpenFile(file)) {
      std::fprintf(stderr, "%s\n", probe.LastError().c_str());
      status = 1;
      continue;
    }
    std::fputs(WithLineFeeds(probe.GetInfoText()).c_str(), stdout);
    std::fputs("\n", stdout);
  }
  return status;
}

void ListFormats() {
  for (int i = 0; i < kFormatCount; ++i)
    std::printf("%2d  %-10s %s\n", i, FormatShortName(i), std::string(FormatText(i)).c_str());
}

// A private copy of the main settings file for one run, removed at the end.
class TRunSettings {
public:
  TRunSettings() = default;
  TRunSettings(const TRunSettings&) = delete;
  TRunSettings& operator=(const TRunSettings&) = delete;
  ~TRunSettings() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  bool Make(const std::string& from, std::string& error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-convert-XXXXXX.ini").string();
    const int file = mkstemps(pattern.data(), 4);
    if (file < 0) {
      error = "cannot make a copy of the settings: " + std::string(std::strerror(errno));
      return false;
    }
    path_ = pattern;
    bool good = true;
    if (FILE* source = std::fopen(from.c_str(), "rb")) {
      char bytes[8192];
      size_t count;
      while (good && (count = std::fread(bytes, 1, sizeof bytes, source)) > 0)
        good = write(file, bytes, count) == static_cast<ssize_t>(count);
      std::fclose(source);
    }
    good = close(file) == 0 && good;
    if (!good) error = "cannot make a copy of the settings: " + std::string(std::strerror(errno));
    return good;
  }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

int Convert(const TCliOptions& options) {
  TGlobalObject& global = CreateGlobalObject(TAppPaths::FromEnvironment());
  if (!options.SettingsFile.empty()) {
    if (!IsReadableFile(options.SettingsFile)) {
      std::fprintf(stderr, "%s: --settings %s: not a readable file\n", kProgram,
                   options.SettingsFile.c_str());
      return 2;
    }
    global.SetMainIniFile(std::filesystem::absolute(options.SettingsFile).string());
  }

  // --queue: the list's rows, with the format and folder it was saved with
  // unless this command line names others.
  TCliQueue queue;
  std::string outputFolder = options.OutputFolder;
  std::optional<int> chosenFormat = options.FormatIndex;
  if (options.Queue) {
    std::string error;
    if (!queue.Load(options.Files.empty() ? DefaultSavedListFile() : options.Files.front(), error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
    if (outputFolder.empty()) outputFolder = queue.Saved().OutputFolder;
    if (!chosenFormat && queue.Saved().FormatIndex >= 0) chosenFormat = queue.Saved().FormatIndex;
  }
  const int formatIndex = chosenFormat ? *chosenFormat : ReadSettingInt(global, settings::OutPutFormat);
  if (formatIndex < 0 || formatIndex >= kFormatCount) {
    std::fprintf(stderr, "%s: the stored output format %d is not one of 0-%d; choose one with -f\n", kProgram,
                 formatIndex, kFormatCount - 1);
    return 2;
  }
  // Picks for this run only: a copy of the settings takes them, the user's
  // file stays as it is.
  TRunSettings runSettings;
  if (!options.Overrides.Empty()) {
    std::string error;
    if (!runSettings.Make(global.MainIniFile(), error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
    TIniFile runFile(runSettings.Path());
    const TIniFile profileFile(global.FormatIniFile());
    if (!ApplyChoiceOverrides(profileFile, formatIndex, options.Overrides, runFile, error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 2;
    }
    global.SetMainIniFile(runSettings.Path());
  }
  if (!outputFolder.empty() && options.SaveQueue.empty()) {
    std::error_code failure;
    std::filesystem::create_directories(outputFolder, failure);
    if (!std::filesystem::is_directory(outputFolder)) {
      std::fprintf(stderr, "%s: cannot create the output folder %s%s%s\n", kProgram, outputFolder.c_str(),
                   failure ? ": " : "", failure ? failure.message().c_str() : "");
      return 1;
    }
  }
  if (!MakeWakePipe()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, std::strerror(errno));
    return 1;
  }

  // The converter outlives the batch, which takes its handlers off first.
  DIZAVUrevadado converter;
  TFileList list;
  const int queued = options.Queue ? queue.Fill(list) : 0;
  TCliView view(list, options.Queue ? queued : static_cast<int>(options.Files.size()), options.Quiet,
                !options.Quiet && isatty(2));
  TBatchConverter batch(converter, list, global, view);
  batch.SetFormatIndex(formatIndex);
  batch.SetThreadMode(options.Jobs);
  // Nobody looks at the converted pictures here.
  batch.SetPictureHook(false);
  batch.SetDeinterlace(options.Deinterlace);
  batch.SetFitSize(options.FitSize);
  batch.SetLoudness(options.Loudness);
  if (outputFolder.empty()) {
    // The user's settings stay as they are; a broken stored folder is
    // replaced by the default folder for this run only.
    batch.Naming().SetStoreFallback(false);
  } else {
    batch.Naming().SetFolderOverride(outputFolder);
  }
  batch.SetWakeUp(Wake);
  batch.SetCopyStreams(options.Copy);

  if (options.Queue) {
    if (!queue.RecoveryNote().empty()) view.Note(queue.RecoveryNote());
    if (queued == 0) {
      if (!options.Quiet) std::printf("nothing left to convert in the list\n");
      return 0;
    }
    // The media libraries load as Add would load them.
    std::string error;
    if (!batch.LoadLibraries(error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
  }
  const std::vector<TAddResult> added =
      options.Queue ? std::vector<TAddResult>() : batch.AddFiles(options.Files);
  for (size_t place = 0; place < added.size(); ++place) {
    const TAddResult& result = added[place];
    if (result.Status == TAddResult::arLibraryError) {
      std::fprintf(stderr, "%s: %s\n", kProgram, result.Message.c_str());
      return 1;
    }
    if (result.Status != TAddResult::arAdded) view.AddFailed(static_cast<int>(place), result);
  }
  // An encoder the libraries lack fails every file alike: said once, before
  // any file starts.
  if (const std::string reason = FormatUnavailableReason(global, formatIndex); !reason.empty()) {
    std::fprintf(stderr, "%s: cannot convert to %s: %s\n", kProgram, FormatShortName(formatIndex),
                 reason.c_str());
    return 2;
  }
  for (int row = 0; row < list.Count() && !options.Queue; ++row) {
    TlvFilesRecord& record = list.Row(row).Record;
    // With the "Trimmed Length" a saved list shows in the window.
    StoreTrim(list.Row(row), options.TrimStart, options.TrimLength);
    record.Watermark = options.Watermark;
    record.Tracks = options.Tracks;
    if (options.Crop) {
      record.CropTop = options.CropTop;
      record.CropBottom = options.CropBottom;
      record.CropLeft = options.CropLeft;
      record.CropRight = options.CropRight;
      // Keep the source picture less the crop instead of fitting it into
      // the format's size: the crop the user asked for is what comes out.
      record.ZoomMode = "orig";
    }
  }

  if (!options.SaveQueue.empty()) {
    // The rows as a list, to convert later: nothing is converted now.
    TSavedList saved = SavedListOf(list, false);
    saved.FormatIndex = formatIndex;
    if (!outputFolder.empty()) saved.OutputFolder = std::filesystem::absolute(outputFolder).string();
    std::string error;
    if (!WriteSavedList(options.SaveQueue, saved, error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
    if (!options.Quiet)
      std::printf("%d file%s saved to %s\n", list.Count(), list.Count() == 1 ? "" : "s",
                  options.SaveQueue.c_str());
    return list.Count() == static_cast<int>(options.Files.size()) ? 0 : 1;
  }

  if (!list.Empty() && !interrupted && batch.Start()) {
    view.BatchStarted();
    // The list says a batch runs before any file is written.
    if (options.Queue) queue.Save(list, true);
    bool stopAsked = false;
    while (!view.Ended()) {
      pollfd wake{wakePipe[0], POLLIN, 0};
      if (poll(&wake, 1, view.Live() ? 250 : -1) > 0) EmptyWakePipe();
      if (interrupted && !stopAsked) {
        stopAsked = true;
        view.Note("interrupted: stopping");
        batch.Stop();
      }
      batch.Drain();
      if (options.Queue) queue.Save(list, batch.Running());
      view.DrawProgress();
    }
  }
  if (options.Queue) queue.Save(list, false);
  view.PrintSummary(interrupted != 0);
  return view.AllConverted() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  TCliOptions options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, error.c_str(),
                 kProgram);
    return 2;
  }
  if (options.Help) {
    PrintUsage(stdout);
    return 0;
  }
  if (options.Version) {
    std::fputs(VersionText(ConverterProgram()).c_str(), stdout);
    return 0;
  }
  if (options.ListFormats) {
    ListFormats();
    return 0;
  }
  if (options.Info) return PrintInfo(options.Files);
  return Convert(options);
}
