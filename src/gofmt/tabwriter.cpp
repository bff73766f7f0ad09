#include "gofmt/tabwriter.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::gofmt {
namespace {

struct Cell {
  uint32_t begin = 0;  // text in the cleaned buffer
  uint32_t end = 0;
  uint32_t keep = 0;  // end of the cell's last escaped text: blanks before it stay
  int width = 0;      // code points
  bool htab = false;  // ended by '\t'
};

struct Line {
  uint32_t first = 0;  // index of its first stored cell
  uint32_t count = 0;  // cells, the trailing one included
  // Empty cells ended by '\t' at the start of the line (indentation): not
  // stored, so that deep indentation costs no memory per level.
  uint32_t lead = 0;
};

const Cell kLeadCell{0, 0, 0, 0, true};

const Cell& CellAt(const std::vector<Cell>& cells, const Line& ln, size_t j) {
  return j < ln.lead ? kLeadCell : cells[ln.first + j - ln.lead];
}

void Pad(std::string& out, int n) { out.append(static_cast<size_t>(std::max(n, 0)), ' '); }

// Writes the lines [l0, l1) of one section, which no column block crosses.
// A column's block is measured when the first of its lines is written and
// kept until its last: memory grows with the number of columns only.
void FormatSection(const std::string& text, const std::vector<Cell>& cells, const std::vector<Line>& lines, size_t l0,
                   size_t l1, std::vector<std::pair<size_t, int>>& blocks, std::string& out) {
  blocks.clear();  // per column: end of its current block, its width
  auto width = [&](size_t i, size_t j) {
    if (blocks.size() <= j) blocks.resize(j + 1, {0, 0});
    if (blocks[j].first <= i) {
      int w = 0;
      bool discard = true;
      size_t k = i;
      for (; k < l1 && lines[k].count > j + 1; ++k) {
        const Cell& c = CellAt(cells, lines[k], j);
        w = std::max(w, c.width + 1);
        if (c.width > 0 || c.htab) discard = false;
      }
      blocks[j] = {k, discard ? 0 : w};
    }
    return blocks[j].second;
  };
  for (size_t i = l0; i < l1; ++i) {
    const Line& ln = lines[i];
    bool leading = true;
    size_t mark = out.size();  // end of the line's text that must stay
    for (uint32_t j = 0; j < ln.count; ++j) {
      const Cell& c = CellAt(cells, ln, j);
      bool last = j + 1 == ln.count;
      if (c.begin == c.end) {
        if (!last) {
          int w = width(i, j);
          if (leading) {
            out.append(static_cast<size_t>((w + 7) / 8), '\t');
          } else {
            Pad(out, w);
          }
        }
        continue;
      }
      leading = false;
      out.append(text, c.begin, c.end - c.begin);
      // Blanks at the end of the cell's own text may go at the line end,
      // unless they were escaped.
      uint32_t solid = c.end;
      while (solid > c.begin && solid > c.keep && (text[solid - 1] == ' ' || text[solid - 1] == '\t')) --solid;
      if (solid > c.begin) mark = out.size() - (c.end - solid);
      if (!last) Pad(out, width(i, j) - c.width);
    }
    // Drop trailing padding; text that was escaped keeps its own blanks.
    size_t e = out.size();
    while (e > mark && (out[e - 1] == ' ' || out[e - 1] == '\t')) --e;
    out.resize(e);
    out.push_back('\n');
  }
}

}  // namespace

std::string AlignCells(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  std::string text;  // cell text, escapes removed
  text.reserve(in.size());
  std::vector<Cell> cells;
  std::vector<Line> lines;
  std::vector<std::pair<size_t, int>> widths;
  uint32_t lead = 0;  // leading empty tab cells of the current line

  Cell cur;
  bool escaped = false;
  size_t section = 0;  // first line of the current section

  // The stored cells of lines before the current one.
  auto stored = [&] { return lines.empty() ? 0u : lines.back().first + lines.back().count - lines.back().lead; };
  auto end_cell = [&](bool htab) {
    cur.end = static_cast<uint32_t>(text.size());
    if (htab && cur.begin == cur.end && cells.size() == stored()) {
      ++lead;
      cur = Cell{};
      cur.begin = static_cast<uint32_t>(text.size());
      return;
    }
    cur.htab = htab;
    cells.push_back(cur);
    cur = Cell{};
    cur.begin = static_cast<uint32_t>(text.size());
  };
  auto end_line = [&](bool flush) {
    end_cell(false);
    Line ln;
    // The line's cells are those after the previous line's.
    uint32_t first = stored();
    ln.first = first;
    ln.lead = lead;
    ln.count = static_cast<uint32_t>(cells.size()) - first + lead;
    lead = 0;
    lines.push_back(ln);
    // A line with a single cell ends every column block.
    if (flush || ln.count == 1) {
      FormatSection(text, cells, lines, section, lines.size(), widths, out);
      section = lines.size();
    }
  };

  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(in[i]);
    if (ch == 0xff) {
      escaped = !escaped;
      if (!escaped) cur.keep = static_cast<uint32_t>(text.size());
      continue;
    }
    if (!escaped) {
      if (ch == '\t' || ch == '\v') {
        end_cell(ch == '\t');
        continue;
      }
      if (ch == '\n' || ch == '\f') {
        end_line(ch == '\f');
        continue;
      }
    }
    text.push_back(static_cast<char>(ch));
    if ((ch & 0xc0) != 0x80) ++cur.width;
  }
  if (cur.begin != text.size() || cells.size() != stored() || lead > 0) {
    end_line(true);  // text after the last newline: no newline added
    out.pop_back();
  } else if (section < lines.size()) {
    FormatSection(text, cells, lines, section, lines.size(), widths, out);
  }
  return out;
}

}  // namespace quarn::gofmt
