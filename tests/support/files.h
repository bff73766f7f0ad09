// Whole files in and out, as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quarn::test {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file by `text`, creating its directory first.
void WriteFile(const std::filesystem::path& path, std::string_view text);

}  // namespace quarn::test
