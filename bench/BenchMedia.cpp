/*
 * Builds the bench input files on demand. Each public function names its file after the codec,
 * size and length, and returns that path at once when the file exists. Otherwise it fills a
 * fixtures recipe and hands it to the local Generate, which writes the file, prints the time taken
 * and the size, and exits the program on failure. Existence is the only check, so any file already
 * under that name is reused as it is.
 */
#include "BenchMedia.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/fixtures/FixtureGenerator.h"

namespace {

// Declared here so the public functions defined above its body can call it.
std::string Generate(const std::string& path, const fixtures::MediaSpec& recipe);

}  // namespace

std::string HdBenchFile(const std::string& folder, int seconds) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/h264_aac_720p_" + std::to_string(seconds) + "s.mp4";
  if (std::filesystem::exists(path)) return path;
  fixtures::MediaSpec recipe;
  recipe.muxer = "mp4";
  recipe.videoCodec = "libx264";
  recipe.audioCodec = "aac";
  recipe.width = 1280;
  recipe.height = 720;
  recipe.gopSize = 250;
  recipe.maxBFrames = 2;
  recipe.seconds = seconds;
  return Generate(path, recipe);
}

std::string HevcBenchFile(const std::string& folder, int seconds, int width, int height) {
  std::filesystem::create_directories(folder);
  const std::string path =
      folder + "/hevc10_aac_" + std::to_string(height) + "p_" + std::to_string(seconds) + "s.mp4";
  if (std::filesystem::exists(path)) return path;
  fixtures::MediaSpec recipe;
  recipe.muxer = "mp4";
  recipe.videoCodec = "libx265";
  recipe.pixelFormat = "yuv420p10le";
  recipe.audioCodec = "aac";
  recipe.width = width;
  recipe.height = height;
  recipe.gopSize = 50;
  recipe.maxBFrames = 2;
  recipe.seconds = seconds;
  return Generate(path, recipe);
}

namespace {

std::string Generate(const std::string& path, const fixtures::MediaSpec& recipe) {
  std::printf("generating %s ...\n", path.c_str());
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!fixtures::WriteMedia(path, recipe, &error)) {
    std::fprintf(stderr, "cannot write the bench file: %s\n", error.c_str());
    std::exit(1);
  }
  // The size is shown in decimal megabytes (bytes / 1e6).
  std::printf("generated in %.1f s, %.1f MB\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  return path;
}

}  // namespace
