/*
 * Writes the first bytes of a file into a target file so tests can feed truncated media, returning
 * the target path.
 */
#include "tests/faults/FaultsTesting.h"

#include <fstream>
#include <iterator>
#include <vector>

std::string CutCopy(const std::string& source, const std::string& target, size_t bytes) {
  std::ifstream in(source, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Clamping with min keeps a cut past the end from padding the copy with zero bytes; such a cut
  // copies the whole file.
  data.resize(std::min(bytes, data.size()));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return target;
}
