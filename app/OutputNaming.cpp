/*
 * Picks output file names in the output folder as "<source base>_(new).<suffix>", then "_(new_1)",
 * "_(new_2)" and on, skipping names already taken on disk or by a conversion's temporary file.
 * When the configured folder cannot be created, it falls back to the default folder and either
 * stores that choice or remembers the failed folder for later calls. MakeOutputFileName only finds
 * a free name, while ReserveOutputFileName claims it by creating an empty file.
 * ReleaseOutputFileName deletes such a file if it is still empty. Failures leave their text in
 * lastError_, which each folder lookup clears first.
 */
#include "app/OutputNaming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Settings.h"
#include "engine/binding/MyUtils.h"

namespace {

// More candidates than any folder holds; stops a loop over a name that can
// never be claimed.
constexpr int kMaxCandidates = 1000000;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder with its missing parents; true when it exists after.
bool ForceFolder(const std::string& folder) {
  // An empty folder text fails without any attempt to create it.
  if (folder.empty()) return false;
  std::error_code failure;
  // The error code is ignored; success is judged only by whether the folder exists afterwards, so
  // a folder that is already there passes.
  std::filesystem::create_directories(folder, failure);
  return IsFolder(folder);
}

std::string WithSeparator(std::string folder) {
  if (TGlobalObject::RightChars(folder, 1) != "/") folder += '/';
  return folder;
}

}  // namespace

// Only "/" separates folders. A leading dot is kept, so ".hidden" stays ".hidden", while
// "/v/clip.part.mp4" gives "clip.part".
std::string SourceBaseName(const std::string& source) {
  const size_t slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// n of 0 or less gives "base_(new)" + suffix; n = 3 gives "base_(new_3)" + suffix.
std::string OutputNameCandidate(const std::string& base, int n, const std::string& suffix) {
  if (n <= 0) return base + "_(new)" + suffix;
  return base + "_(new_" + std::to_string(n) + ")" + suffix;
}

// lstat does not follow links, so even a dangling symbolic link counts as taken.
bool PathTaken(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A folder given for this run takes precedence over the stored setting.
std::string TOutputNaming::FolderText() const {
  if (!folderOverride_.empty()) return folderOverride_;
  return ReadFolderSetting(global_, settings::OutPutDir);
}

std::string TOutputNaming::OutputFolder() {
  lastError_.clear();
  std::string folder = FolderText();
  // After a fallback that was not stored, later calls go straight to the default folder and give
  // no second warning.
  if (!replacedFolder_.empty() && folder == replacedFolder_) folder = global_.DefaultFolder();
  if (!ForceFolder(folder)) {
    // A folder given for this run gets no fallback: the call fails instead.
    if (!folderOverride_.empty()) {
      lastError_ = "Cannot create output directory:" + folder;
      return {};
    }
    const std::string fallback = global_.DefaultFolder();
    if (OnFolderWarning) {
      OnFolderWarning("Cannot create output directory:" + folder + ". It will create default directory " +
                      fallback + "!");
    }
    if (!ForceFolder(fallback)) {
      lastError_ = "Cannot create output directory:" + fallback;
      return {};
    }
    // The default folder's settings spelling, which names it on every machine.
    if (storeFallback_) {
      // Stores kDefaultFolderText rather than the resolved path, so later runs go straight to the
      // default folder.
      WriteSetting(global_, settings::OutPutDir, kDefaultFolderText);
    } else {
      // Remembered only for this object, so the setting on disk keeps the failed folder.
      replacedFolder_ = folder;
    }
    folder = fallback;
  }
  return WithSeparator(folder);
}

// Only tests names and claims nothing. reserved holds names already handed out that do not exist
// on disk yet.
std::string TOutputNaming::MakeOutputFileName(const std::string& source, const std::string& suffix,
                                              const std::set<std::string>& reserved) {
  const std::string folder = OutputFolder();
  if (folder.empty()) return {};
  const std::string base = folder + SourceBaseName(source);
  // Tries n = 0 first, so the plain "_(new)" name is preferred.
  for (int n = 0; n < kMaxCandidates; ++n) {
    std::string candidate = OutputNameCandidate(base, n, suffix);
    if (!PathTaken(candidate) && !PathTaken(TemporaryOutputName(candidate)) && !reserved.count(candidate))
      return candidate;
  }
  lastError_ = "No free output file name for " + base + suffix;
  return {};
}

bool TOutputNaming::ReserveOutputFileName(const std::string& source, const std::string& suffix,
                                          std::string& name, std::string& error) {
  name.clear();
  const std::string folder = OutputFolder();
  if (folder.empty()) {
    error = lastError_;
    return false;
  }
  const std::string base = folder + SourceBaseName(source);
  for (int n = 0; n < kMaxCandidates; ++n) {
    const std::string candidate = OutputNameCandidate(base, n, suffix);
    // A conversion under way (or one a crash cut short) holds the name
    // through its temporary file.
    if (PathTaken(TemporaryOutputName(candidate))) continue;
    // O_EXCL makes the test and the claim one step: a file made by anyone
    // in between is never opened, let alone truncated.
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The empty file is left in place as the claim; ReleaseOutputFileName removes it when the name
    // is not used.
    if (fd >= 0) {
      close(fd);
      name = candidate;
      return true;
    }
    // Any error other than an existing file, such as a permission error, ends the search instead
    // of trying the next number.
    if (errno != EEXIST) {
      error = candidate + ": " + std::strerror(errno);
      lastError_ = error;
      return false;
    }
  }
  error = "No free output file name for " + base + suffix;
  lastError_ = error;
  return false;
}

// Removes only a regular, zero-length file, so an output that already holds data, a folder or a
// link is never deleted.
void TOutputNaming::ReleaseOutputFileName(const std::string& name) {
  struct stat info {};
  if (!name.empty() && lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
    unlink(name.c_str());
}
