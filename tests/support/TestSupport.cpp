/*
 * Gives the engine tests their shared tools. Fixture and program folders come from environment
 * variables, with build-time defaults. Shell commands run with their output and exit status
 * captured. Temporary folders are removed when their owner goes away. The media library's log
 * callback is routed into the one active LogCapture, whose lines are guarded by its mutex.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/binding/MediaLibraries.h"

namespace testsupport {

std::string FixtureFolder() {
  const char* folder = std::getenv("TOVRIN_FIXTURES");
  // An unset or empty variable falls back to the default folder.
  return folder && *folder ? folder : TOVRIN_DEFAULT_FIXTURE_DIR;
}

std::string ProgramFolder() {
  const char* folder = std::getenv("TOVRIN_PROGRAM_DIR");
  return folder && *folder ? folder : TOVRIN_DEFAULT_PROGRAM_DIR;
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Reads until fread returns 0, so output holds everything the command printed before it closed.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int raw = pclose(pipe);
  // A command killed by a signal reports -1, the same as one popen could not start.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

std::string Fixture(const std::string& name) {
  return FixtureFolder() + "/" + name;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

void LoadLibrariesOrFail() {
  if (!LoadMediaLibraries("", true)) FAIL() << MediaLibrariesError();
}

LogCapture* LogCapture::active_ = nullptr;

LogCapture::LogCapture() {
  // Only one capture is active at a time: a newer one replaces this one as the receiver.
  active_ = this;
  FF.av_log_set_callback(&LogCapture::Callback);
}

LogCapture::~LogCapture() {
  FF.av_log_set_callback(FF.av_log_default_callback);
  active_ = nullptr;
}

void LogCapture::Callback(void*, int level, const char* format, va_list args) {
  char buffer[4096];
  // Longer messages are cut to 4095 characters.
  vsnprintf(buffer, sizeof buffer, format, args);
  if (LogCapture* capture = active_) {
    std::lock_guard<std::mutex> guard(capture->lock_);
    capture->lines_.emplace_back(level, buffer);
  }
}

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::string all;
  // Texts are joined with no separator.
  for (const auto& line : lines_) all += line.second;
  return all;
}

bool LogCapture::Contains(const std::string& text) const {
  return Text().find(text) != std::string::npos;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.clear();
}

}  // namespace testsupport
