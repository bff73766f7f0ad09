#include "gofmt/tabwriter.h"

#include "gofmt/out_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

// Where the text of cell `c`, ending at `end`, ends without its trailing
// blanks: those may go at the line end, unless they were escaped.
uint32_t SolidEnd(const char* text, const Cell& c, uint32_t end) {
  while (end > c.begin && end > c.keep && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return end;
}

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

// Eight bytes at a time: each byte of `x` below 0x20 or from 0x80 on has
// its high bit set in the result.
inline uint64_t OddBytes(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  return ((x - kOnes * 0x20) & ~x & kHigh) | (x & kHigh);
}

inline uint64_t Load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

bool IsControl(unsigned char c) { return (c >= '\t' && c <= '\f') || c == 0xff; }

// The first control byte ('\t', '\v', '\n', '\f' or the escape byte) in
// [p, e), or e. `ascii` is cleared when a byte from 0x80 on comes before.
const char* FindControl(const char* p, const char* e, bool& ascii) {
  while (e - p >= 8) {
    uint64_t odd = OddBytes(Load8(p));
    if (odd == 0) {
      p += 8;
      continue;
    }
    // The lowest flagged byte is the first odd one (borrows only carry
    // towards later bytes).
    p += __builtin_ctzll(odd) >> 3;
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsControl(c)) return p;
    if (c >= 0x80) ascii = false;
    ++p;
  }
  for (; p < e; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsControl(c)) return p;
    if (c >= 0x80) ascii = false;
  }
  return e;
}

// The next escape byte in [p, e), or e.
const char* FindEscape(const char* p, const char* e) {
  const void* q = std::memchr(p, 0xff, static_cast<size_t>(e - p));
  return q ? static_cast<const char*>(q) : e;
}

// Code points in [p, q): bytes that do not continue a UTF-8 sequence.
int CodePoints(const char* p, const char* q) {
  int n = static_cast<int>(q - p);
  for (; q - p >= 8; p += 8) {
    uint64_t x = Load8(p);
    uint64_t cont = x & ~(x << 1) & 0x8080808080808080ull;  // 10xxxxxx
    if (cont != 0) n -= __builtin_popcountll(cont);
  }
  for (; p < q; ++p) n -= (static_cast<unsigned char>(*p) & 0xc0) == 0x80;
  return n;
}

// The aligned text: written line by line through a small buffer, which is
// moved to the result string (reserved, so neither zero-filled nor
// regrown) once it holds enough. A line being written is always in the
// buffer, so that its trailing blanks can be dropped there.
struct Sink {
  static constexpr size_t kMove = 256;
  OutText line;
  std::string text;
  void LineStart() {
    if (line.size() >= kMove) {
      text.append(line.data(), line.size());
      line.clear();
    }
  }
  std::string Take() {
    text.append(line.data(), line.size());
    return std::move(text);
  }
};

void Pad(OutText& out, int n) { out.Append(static_cast<size_t>(std::max(n, 0)), ' '); }

// Writes the lines of one section, which no column block crosses. A
// column's block is measured when the first of its lines is written and
// kept until its last: memory grows with the number of columns only.
void FormatSection(const char* text, const std::vector<Cell>& cells, const std::vector<Line>& lines,
                   std::vector<std::pair<size_t, int>>& blocks, Sink& sink) {
  OutText& out = sink.line;
  const size_t l1 = lines.size();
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
  for (size_t i = 0; i < l1; ++i) {
    sink.LineStart();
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
            out.Append(static_cast<size_t>((w + 7) / 8), '\t');
          } else {
            Pad(out, w);
          }
        }
        continue;
      }
      leading = false;
      out.Append(std::string_view(text + c.begin, c.end - c.begin));
      // Blanks at the end of the cell's own text may go at the line end,
      // unless they were escaped.
      uint32_t solid = SolidEnd(text, c, c.end);
      if (solid > c.begin) mark = out.size() - (c.end - solid);
      if (!last) Pad(out, width(i, j) - c.width);
    }
    // Drop trailing padding; text that was escaped keeps its own blanks.
    size_t e = out.size();
    while (e > mark && (out[e - 1] == ' ' || out[e - 1] == '\t')) --e;
    out.Shrink(e);
    out.Push('\n');
  }
}

// Aligns [in, in + n) with the cells' text, escapes removed, written to
// `text`, which may be `in` itself: the text never gets ahead of the input.
std::string Align(const char* in, size_t n, char* text) {
  Sink out;
  out.line.Reserve(2 * Sink::kMove);
  out.text.reserve(n + n / 8 + 64);
  size_t text_size = 0;
  // A large text gets room for being one section (no line without cells),
  // memory of its own that is touched only as far as its largest section
  // needs; a small one starts small, so that the reserve does not push
  // the allocations after it into fresh pages.
  bool large = n >= 64 * 1024;
  std::vector<Cell> cells;
  cells.reserve(large ? n / 8 : 64);
  std::vector<Line> lines;  // of the current section
  lines.reserve(large ? n / 16 : 32);
  std::vector<std::pair<size_t, int>> widths;
  uint32_t lead = 0;  // leading empty tab cells of the current line

  Cell cur;
  bool escaped = false;

  // The stored cells of lines before the current one.
  auto stored = [&] { return lines.empty() ? 0u : lines.back().first + lines.back().count - lines.back().lead; };
  auto end_cell = [&](bool htab) {
    cur.end = static_cast<uint32_t>(text_size);
    if (htab && cur.begin == cur.end && cells.size() == stored()) {
      ++lead;
      cur = Cell{};
      cur.begin = static_cast<uint32_t>(text_size);
      return;
    }
    cur.htab = htab;
    cells.push_back(cur);
    cur = Cell{};
    cur.begin = static_cast<uint32_t>(text_size);
  };
  auto end_line = [&](bool flush) {
    if (lines.empty() && cells.empty()) {
      // A line without cells that starts a section ends it too: written at
      // once, its indentation one tab per leading cell, as FormatSection
      // writes a section of one line.
      // Trailing blanks go (escaped ones stay), and with them the
      // indentation of a line that is blank.
      out.LineStart();
      OutText& o = out.line;
      uint32_t end = static_cast<uint32_t>(text_size);
      uint32_t solid = SolidEnd(text, cur, end);
      if (solid > cur.begin) {
        o.Append(lead, '\t');
        o.Append(std::string_view(text + cur.begin, solid - cur.begin));
      }
      o.Push('\n');
      lead = 0;
      cur = Cell{};
      cur.begin = end;
      return;
    }
    end_cell(false);
    Line ln;
    // The line's cells are those after the previous line's.
    uint32_t first = stored();
    ln.first = first;
    ln.lead = lead;
    ln.count = static_cast<uint32_t>(cells.size()) - first + lead;
    lead = 0;
    lines.push_back(ln);
    // A line with a single cell ends every column block. The section's
    // lines and cells are written then and not kept: memory grows with the
    // longest section, not with the text.
    if (flush || ln.count == 1) {
      FormatSection(text, cells, lines, widths, out);
      cells.clear();
      lines.clear();
    }
  };

  // Runs of plain text are found and copied whole; only the control bytes
  // stop the scan.
  const char* p = in;
  const char* const e = p + n;
  while (p < e) {
    bool ascii = true;
    const char* q = escaped ? FindEscape(p, e) : FindControl(p, e, ascii);
    if (q != p) {
      if (text + text_size != p) std::memmove(text + text_size, p, static_cast<size_t>(q - p));
      text_size += static_cast<size_t>(q - p);
      cur.width += escaped || !ascii ? CodePoints(p, q) : static_cast<int>(q - p);
      if (q == e) break;
    }
    unsigned char ch = static_cast<unsigned char>(*q);
    p = q + 1;
    if (ch == 0xff) {
      escaped = !escaped;
      if (!escaped) cur.keep = static_cast<uint32_t>(text_size);
    } else if (ch == '\t' || ch == '\v') {
      end_cell(ch == '\t');
    } else {
      end_line(ch == '\f');
      // The next line's indentation: empty cells, not stored.
      while (p < e && *p == '\t') {
        ++lead;
        ++p;
      }
    }
  }
  if (cur.begin != text_size || cells.size() != stored() || lead > 0) {
    end_line(true);  // text after the last newline: no newline added
    out.line.Shrink(out.line.size() - 1);
  } else if (!lines.empty()) {
    FormatSection(text, cells, lines, widths, out);
  }
  return out.Take();
}

}  // namespace

std::string AlignCells(std::string_view in) {
  std::unique_ptr<char[]> text = std::make_unique_for_overwrite<char[]>(in.size());
  return Align(in.data(), in.size(), text.get());
}

std::string AlignCellsInPlace(char* buf, size_t n) { return Align(buf, n, buf); }

}  // namespace quarn::gofmt
