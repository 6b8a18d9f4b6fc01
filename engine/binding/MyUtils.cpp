/*
 * Shared helpers for text, numbers, files, dates and library loading. Text output goes through
 * FormatText, which is built on FormatTextV, and TryParseInt64 trims with TrimText before it
 * reads. The date routines share one scale, a day count whose fraction is the time of day:
 * UnixTimeToLocalDateTime produces it and FormatDateTimeText reads it back.
 */
#include "engine/binding/MyUtils.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

void SplitAtSeparator(std::string& text, const std::string& separator, bool remove, std::string& head) {
  // An empty separator counts as not found, so the whole text becomes the head. For example, text
  // "a=b=c" with separator "=" and remove gives head "a" and leaves text "b=c".
  const size_t at = separator.empty() ? std::string::npos : text.find(separator);
  if (at == std::string::npos) {
    head = text;
    if (remove) text.clear();
    return;
  }
  head = text.substr(0, at);
  if (remove) text.erase(0, at + separator.size());
}

int64_t FileSizeByName(const std::string& fileName) {
  struct stat info {};
  if (fileName.empty() || stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

std::string TemporaryOutputName(const std::string& fileName) {
  return fileName + ".part";
}

std::string FormatByteSize(int64_t size) {
  constexpr int64_t kKB = 1024, kMB = 1048576, kGB = 1073741824;
  // Each step needs strictly more than its unit, so exactly 1024 prints "1024 Byte" and 1536
  // prints "1.50 KB".
  if (size > kGB) return FormatText("%.2f GB", static_cast<double>(size) / kGB);
  if (size > kMB) return FormatText("%.2f MB", static_cast<double>(size) / kMB);
  if (size > kKB) return FormatText("%.2f KB", static_cast<double>(size) / kKB);
  return FormatText("%d Byte", static_cast<int>(size));
}

double LocalTimeZoneBias() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC and is turned into days here, so 3600 gives about 0.0417.
  // It is the offset in force now.
  return static_cast<double>(local.tm_gmtoff) / 60.0 / 1440.0;
}

double UnixTimeToLocalDateTime(int64_t seconds) {
  // With a zero bias, 0 seconds gives 25569.0 and 43200 seconds gives 25569.5, which is noon of
  // that day.
  return LocalTimeZoneBias() + static_cast<double>(seconds) / 86400.0 + 25569.0;
}

std::string FormatDateTimeText(const std::string& format, double value) {
  // Round to whole seconds, then read the calendar fields without any time
  // zone: the value already is local time.
  const auto totalSeconds = static_cast<int64_t>(std::llround((value - 25569.0) * 86400.0));
  const time_t asTime = static_cast<time_t>(totalSeconds);
  struct tm parts {};
  gmtime_r(&asTime, &parts);
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // yyyy takes four characters and the others take two; mm is always the month and nn the
    // minute. For example, "yyyy-mm-dd hh:nn" with 25569.5 gives "1970-01-01 12:00".
    const std::string pair = format.substr(i, 2);
    if (format.compare(i, 4, "yyyy") == 0) {
      out += FormatText("%04d", parts.tm_year + 1900);
      i += 3;
    } else if (pair == "mm" || pair == "dd" || pair == "hh" || pair == "nn" || pair == "ss") {
      const int field = pair == "mm"   ? parts.tm_mon + 1
                        : pair == "dd" ? parts.tm_mday
                        : pair == "hh" ? parts.tm_hour
                        : pair == "nn" ? parts.tm_min
                                       : parts.tm_sec;
      out += FormatText("%02d", field);
      i += 1;
    } else {
      out += format[i];
    }
  }
  return out;
}

void* LoadLibraryFromFolder(const std::string& folder, const std::string& fileName) {
  // The media libraries keep process-wide state (codec tables, threads of
  // their own) that outlives any handle: closing a handle releases the
  // reference, never the mapping.
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
  // Without a folder, dlopen searches the linker's path; a slash is appended only when the folder
  // lacks one.
  if (folder.empty()) return dlopen(fileName.c_str(), kFlags);
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += fileName;
  return dlopen(path.c_str(), kFlags);
}

std::string FormatTextV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The pass with a null buffer only measures. The list is copied for each pass because vsnprintf
  // consumes it. A zero or negative length gives an empty string.
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    va_copy(copy, args);
    vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    out.assign(buffer.data(), static_cast<size_t>(length));
  }
  return out;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatTextV(format, args);
  va_end(args);
  return out;
}

std::string TrimText(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

bool TryParseInt64(const std::string& text, int64_t& number) {
  const std::string trimmed = TrimText(text);
  const char* p = trimmed.c_str();
  const char* end = p + trimmed.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  // At least one character must follow "0x": "0x" alone stays decimal and then fails, because
  // from_chars stops after the 0.
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p < end && *p == '$') {
    base = 16;
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') return false;
  uint64_t magnitude = 0;
  const auto [stop, error] = std::from_chars(p, end, magnitude, base);
  if (error != std::errc() || stop != end) return false;
  // A negative number may reach one past INT64_MAX, so -9223372036854775808 is accepted; 0 -
  // magnitude then wraps to its two's-complement value.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  if (magnitude > limit) return false;
  number = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}
