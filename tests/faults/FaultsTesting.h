#pragma once
// Helpers of the tests of damaged and unusual media: generated sources in a
// test's own folder and one-call conversions through a session.
#include <string>

#include "tests/transcode/TranscodeTesting.h"

// Writes a generated file into folder (once per test) and returns its path.
inline std::string Generated(const testsupport::TempFolder& folder, const std::string& name,
                             const fixtures::MediaSpec& recipe) {
  const std::string path = folder.File(name);
  std::string error;
  EXPECT_TRUE(fixtures::WriteMedia(path, recipe, &error)) << name << ": " << error;
  return path;
}

// A cut copy of a file, keeping its first `bytes` bytes.
std::string CutCopy(const std::string& source, const std::string& target, size_t bytes);
