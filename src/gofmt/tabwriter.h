// Elastic tabstops as gofmt's output uses them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::gofmt {

// Control bytes understood by AlignCells.
inline constexpr char kHTab = '\t';      // ends a cell; the cell's column is never discarded
inline constexpr char kVTab = '\v';      // ends a cell; a column of empty soft cells is discarded
inline constexpr char kFormFeed = '\f';  // ends a line and every column block
inline constexpr char kEscape = '\xff';  // brackets text taken literally (not split, counted)

// Aligns `in` and returns the result. A line is a list of cells, each ended
// by a tab; the last cell of a line (after its last tab) belongs to no
// column. Column j of consecutive lines that all have a cell j forms a block
// whose width is the widest cell plus one blank. Cells are padded with blanks
// to their block's width, except empty cells at the start of a line, which
// become tabs (indentation). Widths count UTF-8 code points; escape bytes are
// dropped from the output. Trailing blanks and tabs of every line are removed.
std::string AlignCells(std::string_view in);

// AlignCells on [buf, buf + n), using the buffer as scratch space: its
// content is lost.
std::string AlignCellsInPlace(char* buf, size_t n);

}  // namespace quarn::gofmt
