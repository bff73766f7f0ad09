/*
 * Moves whole files in and out in binary mode, so that no line-end translation changes the bytes
 * on their way through the streams.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace quarn::test {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace quarn::test
