// Build constraint lines: //go:build expressions and the older
// "// +build" lines, kept in step as gofmt keeps them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn::gofmt {

bool IsGoBuildLine(std::string_view comment);
bool IsPlusBuildLine(std::string_view comment);

// Rewrites the build lines of printer output (before alignment; comments
// bracketed by escape bytes). `go_build` and `plus_build` are the offsets
// where each such comment's line starts. The //go:build line is derived
// from the // +build lines when missing, the // +build lines are derived
// from the //go:build line when both exist, and the block is moved to the
// end of the file's leading comments, followed by a blank line.
void FixBuildLines(std::string& out, const std::vector<size_t>& go_build, const std::vector<size_t>& plus_build);

}  // namespace quarn::gofmt
