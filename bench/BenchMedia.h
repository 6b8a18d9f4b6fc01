#pragma once
#include <string>

// The 1280x720 H.264 + AAC bench input of the given length (key frame every
// 250 frames), generated into folder on first use and reused by every bench
// afterwards. Exits the program when it cannot be written.
std::string HdBenchFile(const std::string& folder, int seconds);

// An H.265 10-bit (yuv420p10le) + AAC file of the given length and size
// (1920x1080 unless given) with a key frame every 2 s (50 frames at 25 fps),
// made by libx265 at its fastest preset; generated into folder on first use
// like the file above.
std::string HevcBenchFile(const std::string& folder, int seconds, int width = 1920, int height = 1080);
