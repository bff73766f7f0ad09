// Doc comments are rewritten into their canonical form: the text is split
// into paragraphs, headings, code blocks and lists, which are printed back
// with one blank comment line between blocks, code indented by one tab,
// list markers normalised, and directives (//go:generate and the like)
// moved to the end.
#include "gofmt/doccomment.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quarn::gofmt {
namespace {

bool IsSpaceTab(char c) { return c == ' ' || c == '\t'; }

bool IsDirective(std::string_view c) {
  for (std::string_view p : {"line ", "extern ", "export "})
    if (c.substr(0, p.size()) == p) return true;
  size_t i = 0;
  while (i < c.size() && ((c[i] >= 'a' && c[i] <= 'z') || (c[i] >= '0' && c[i] <= '9'))) ++i;
  return i > 0 && i + 1 < c.size() && c[i] == ':' &&
         ((c[i + 1] >= 'a' && c[i + 1] <= 'z') || (c[i + 1] >= '0' && c[i + 1] <= '9'));
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsSpaceTab(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpaceTab(s.front())) s.remove_prefix(1);
  return s;
}

bool Indented(std::string_view s) { return !s.empty() && IsSpaceTab(s[0]); }

// Removes the leading white space that all non-blank lines share.
void Unindent(std::vector<std::string>& lines, size_t b, size_t e) {
  std::string prefix;
  bool set = false;
  for (size_t i = b; i < e; ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    size_t n = 0;
    while (n < l.size() && IsSpaceTab(l[n])) ++n;
    if (!set) {
      prefix = l.substr(0, n);
      set = true;
    } else {
      size_t k = 0;
      while (k < prefix.size() && k < n && prefix[k] == l[k]) ++k;
      prefix.resize(k);
    }
  }
  if (prefix.empty()) return;
  for (size_t i = b; i < e; ++i)
    if (!lines[i].empty()) lines[i].erase(0, prefix.size());
}

// "- ", "* ", "+ ", "• " or "12. " / "12) ": the marker's length and, for
// numbered items, the number.
bool ListMarker(std::string_view s, size_t& len, std::string& number) {
  number.clear();
  if (s.substr(0, 3) == "\xe2\x80\xa2") {  // •
    if (s.size() > 3 && IsSpaceTab(s[3])) {
      len = 4;
      return true;
    }
    return false;
  }
  if (!s.empty() && (s[0] == '-' || s[0] == '*' || s[0] == '+')) {
    if (s.size() > 1 && IsSpaceTab(s[1])) {
      len = 2;
      return true;
    }
    return false;
  }
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0 || i + 1 >= s.size() || (s[i] != '.' && s[i] != ')') || !IsSpaceTab(s[i + 1])) return false;
  number = std::string(s.substr(0, i));
  len = i + 2;
  return true;
}

bool IsHeading(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' && IsSpaceTab(line[1]) && !TrimLeft(line.substr(1)).empty();
}

bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// An old-style heading: a one-line paragraph between blank lines, followed
// by unindented text, starting with a capital letter and ending with a
// letter or digit, without most punctuation.
bool IsOldHeading(const std::vector<std::string>& all, size_t off) {
  if (off == 0 || !all[off - 1].empty() || off + 2 >= all.size() || !all[off + 1].empty() || Indented(all[off + 2]))
    return false;
  std::string_view line = all[off];
  if (line.empty()) return false;
  unsigned char first = static_cast<unsigned char>(line[0]);
  if (first < 0x80) {
    if (!IsUpperAscii(line[0])) return false;
  } else {
    return false;  // non-ASCII capitals are rare in headings; keep them as text
  }
  unsigned char last = static_cast<unsigned char>(line.back());
  if (last < 0x80 && !std::isalnum(last)) return false;
  for (char c : line)
    if (std::string_view(";:!?+*/=[]{}_^&~%#@<\">\\").find(c) != std::string_view::npos) return false;
  if (line.find("\xc2\xb0") != std::string_view::npos || line.find("\xc2\xa7") != std::string_view::npos)
    return false;  // ° §
  for (size_t i = line.find('\''); i != std::string_view::npos; i = line.find('\'', i + 1)) {
    std::string_view rest = line.substr(i + 1);
    if (!(rest == "s" || rest.substr(0, 2) == "s ")) return false;
  }
  for (size_t i = line.find('.'); i != std::string_view::npos; i = line.find('.', i + 1)) {
    std::string_view rest = line.substr(i + 1);
    if (rest.empty() || rest[0] == ' ') return false;
  }
  return true;
}

// ``text'' becomes “text”.
// ``text'' becomes “text”; three backticks (a Markdown code fence) stay.
std::string Quotes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    std::string_view rest = s.substr(i);
    if (rest.substr(0, 3) == "```") {
      out += "```";
      i += 3;
    } else if (rest.substr(0, 2) == "``") {
      out += "\xe2\x80\x9c";
      i += 2;
    } else if (rest.substr(0, 2) == "''") {
      out += "\xe2\x80\x9d";
      i += 2;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// "[Text]: URL" and whatever follows: the line in canonical form, or
// empty when the line is not a link definition.
std::string LinkDef(std::string_view l) {
  if (l.empty() || l[0] != '[') return {};
  size_t close = l.find(']');
  if (close == std::string_view::npos || close == 1 || l.substr(1, close - 1).find('[') != std::string_view::npos)
    return {};
  if (close + 2 >= l.size() || l[close + 1] != ':' || !IsSpaceTab(l[close + 2])) return {};
  std::string_view rest = TrimLeft(l.substr(close + 2));
  size_t e = 0;
  while (e < rest.size() && !IsSpaceTab(rest[e])) ++e;
  if (e == 0) return {};
  std::string_view url = rest.substr(0, e);
  std::string_view title = TrimLeft(rest.substr(e));  // whatever follows the URL stays
  std::string out(l.substr(0, close + 2));
  out += ' ';
  out += url;
  if (!title.empty()) {
    out += ' ';
    out += title;
  }
  return out;
}

enum class Kind { kPara, kHeading, kCode, kList, kLinks };

struct Item {
  std::string number;  // empty for bullets
  std::vector<std::vector<std::string>> paras;
};

struct Block {
  Kind kind;
  std::vector<std::string> lines;  // paragraph, heading (one) or code lines
  std::vector<Item> items;
  bool blank_before = false;   // lists: a blank line preceded it
  bool blank_between = false;  // lists: items were separated by blank lines
};

std::vector<Block> Parse(std::vector<std::string> lines) {
  // Indentation shared by every line that is not empty (lines of white
  // space only count with their white space) is not indentation.
  std::string prefix;
  bool set = false;
  for (const auto& l : lines) {
    if (l.empty()) continue;
    size_t k = 0;
    while (k < l.size() && IsSpaceTab(l[k])) ++k;
    if (!set) {
      prefix = l.substr(0, k);
      set = true;
    } else {
      size_t m = 0;
      while (m < prefix.size() && m < k && prefix[m] == l[m]) ++m;
      prefix.resize(m);
    }
  }
  for (auto& l : lines) {
    if (!prefix.empty() && !l.empty()) l.erase(0, std::min(prefix.size(), l.size()));
    l = std::string(TrimRight(l));
  }
  // Blank lines at either end do not count.
  size_t lead = 0;
  while (lead < lines.size() && lines[lead].empty()) ++lead;
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(lead));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::vector<Block> blocks;
  size_t i = 0, n = lines.size();
  while (i < n) {
    bool blank_before = false;
    while (i < n && lines[i].empty()) {
      blank_before = true;
      ++i;
    }
    if (i >= n) break;
    size_t mlen;
    std::string number;
    auto next_indented = [&](size_t k) { return k + 1 < n && Indented(lines[k + 1]); };
    // An unindented list item or a line opening a brace, followed by
    // indented lines, starts a list or a code block.
    // Unindented list items start a list when indented text follows the run
    // of items.
    auto starts_list = [&](size_t k) {
      size_t m = k;
      while (m < n && !lines[m].empty() && !Indented(lines[m]) && ListMarker(lines[m], mlen, number)) ++m;
      return m > k && m < n && Indented(lines[m]) && !ListMarker(TrimLeft(lines[m]), mlen, number);
    };
    auto starts_span = [&](size_t k) {
      return (next_indented(k) && lines[k].back() == '{' && !ListMarker(TrimLeft(lines[k + 1]), mlen, number)) ||
             starts_list(k);
    };
    if (!Indented(lines[i]) && !starts_span(i)) {
      if (IsOldHeading(lines, i)) {
        blocks.push_back({Kind::kHeading, {lines[i]}, {}});
        ++i;
        continue;
      }
      Block b{Kind::kPara, {}, {}};
      b.lines.push_back(lines[i++]);
      while (i < n && !lines[i].empty() && !Indented(lines[i]) && !starts_span(i)) b.lines.push_back(lines[i++]);
      // A paragraph of one "# Text" line is a heading.
      if (b.lines.size() == 1 && IsHeading(b.lines[0])) {
        blocks.push_back({Kind::kHeading, {std::string(TrimLeft(std::string_view(b.lines[0]).substr(1)))}, {}});
        continue;
      }
      // A paragraph of link definitions only goes to the end.
      std::vector<std::string> defs;
      for (const auto& l : b.lines) {
        std::string d = LinkDef(l);
        if (d.empty()) break;
        defs.push_back(std::move(d));
      }
      if (defs.size() == b.lines.size()) {
        b.kind = Kind::kLinks;
        b.lines = std::move(defs);
      }
      blocks.push_back(std::move(b));
      continue;
    }
    // A span: indented or blank lines up to the next unindented text (list
    // items may be unindented), without its trailing blank lines.
    size_t start = i;
    bool unindented_items = !Indented(lines[i]) && starts_list(i);
    bool is_list = ListMarker(TrimLeft(lines[start]), mlen, number);
    size_t end = Indented(lines[i]) ? i : i + 1;
    if (unindented_items) {
      // The run of unindented items that opened the list belongs to it.
      while (end < n && !lines[end].empty() && !Indented(lines[end]) && ListMarker(lines[end], mlen, number)) ++end;
    }
    // Later unindented items continue it right after its text while it has
    // no blank line yet; after a blank line they start a list of their own.
    bool had_blank = false;
    auto continues = [&](size_t k) {
      return unindented_items && ListMarker(lines[k], mlen, number) && !lines[k - 1].empty() && !had_blank;
    };
    while (end < n && (lines[end].empty() || Indented(lines[end]) || continues(end))) {
      if (lines[end].empty()) had_blank = true;
      ++end;
    }
    size_t stop = end;
    while (stop > start && lines[stop - 1].empty()) --stop;
    if (stop == end && end < n && lines[end][0] == '}') stop = ++end;  // the closing brace line
    if (is_list) {
      Block b{Kind::kList, {}, {}};
      b.blank_before = (blank_before || (start > 0 && lines[start - 1].empty())) && !blocks.empty();
      bool pending_blank = false;
      for (size_t k = start; k < stop; ++k) {
        std::string_view l = TrimLeft(lines[k]);
        if (l.empty()) {
          pending_blank = true;
          continue;
        }
        // Only markers of the list's own kind (numbers or bullets) start items.
        if (ListMarker(l, mlen, number) && (b.items.empty() || number.empty() == b.items.front().number.empty())) {
          if (pending_blank && !b.items.empty()) b.blank_between = true;
          Item it;
          it.number = number;
          it.paras.push_back({std::string(TrimLeft(l.substr(mlen)))});
          b.items.push_back(std::move(it));
        } else if (pending_blank) {
          b.blank_between = true;  // a blank line anywhere in the list spaces all items
          b.items.back().paras.push_back({std::string(l)});
        } else {
          b.items.back().paras.back().push_back(std::string(l));
        }
        pending_blank = false;
      }
      blocks.push_back(std::move(b));
    } else {
      Block b{Kind::kCode, {}, {}};
      for (size_t k = start; k < stop; ++k) b.lines.push_back(lines[k]);
      Unindent(b.lines, 0, b.lines.size());
      blocks.push_back(std::move(b));
    }
    i = end;
  }
  return blocks;
}

std::vector<std::string> Print(const std::vector<Block>& all) {
  std::vector<std::string> out;
  std::vector<Block> blocks;
  std::vector<std::string> links;
  for (const Block& b : all) {
    if (b.kind == Kind::kLinks) {
      links.insert(links.end(), b.lines.begin(), b.lines.end());
    } else {
      blocks.push_back(b);
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (i > 0) {
      bool blank = b.kind != Kind::kList || b.blank_before || b.blank_between;
      if (blank) out.emplace_back();
    }
    switch (b.kind) {
      case Kind::kPara:
        for (const auto& l : b.lines) out.push_back(Quotes(l));
        break;
      case Kind::kHeading:
        out.push_back("# " + Quotes(b.lines[0]));
        break;
      case Kind::kCode:
        for (const auto& l : b.lines) out.push_back(l.empty() ? std::string() : "\t" + l);
        break;
      case Kind::kList:
        for (size_t j = 0; j < b.items.size(); ++j) {
          const Item& it = b.items[j];
          if (j > 0 && b.blank_between) out.emplace_back();
          std::string marker = it.number.empty() ? "  - " : " " + it.number + ". ";
          for (size_t p = 0; p < it.paras.size(); ++p) {
            if (p > 0) out.emplace_back();
            for (size_t k = 0; k < it.paras[p].size(); ++k) {
              std::string text = Quotes(it.paras[p][k]);
              out.push_back((p == 0 && k == 0 ? marker : std::string("    ")) + text);
            }
          }
        }
        break;
      case Kind::kLinks:
        break;
    }
  }
  if (!links.empty()) {
    // Link definitions follow a blank line, always: first those the text
    // refers to, then, after another blank line, the others.
    std::string text;
    for (const Block& b : blocks) {
      for (const auto& l : b.lines) text += l + "\n";
      for (const Item& it : b.items)
        for (const auto& para : it.paras)
          for (const auto& l : para) text += l + "\n";
    }
    for (char& c : text)
      if (c == '\n') c = ' ';
    std::vector<std::string> used, unused, names;
    for (const auto& l : links) {
      std::string name = l.substr(0, l.find("]:") + 1);  // "[Text]"
      // The first definition of a name is the one used.
      bool first = std::find(names.begin(), names.end(), name) == names.end();
      names.push_back(name);
      (first && text.find(name) != std::string::npos ? used : unused).push_back(l);
    }
    out.emplace_back();
    out.insert(out.end(), used.begin(), used.end());
    if (!used.empty() && !unused.empty()) out.emplace_back();
    out.insert(out.end(), unused.begin(), unused.end());
  }
  return out;
}

bool AllStars(std::string_view text) {
  size_t pos = text.find('\n');
  while (pos != std::string_view::npos) {
    std::string_view rest = TrimLeft(text.substr(pos + 1));
    if (rest.empty() || rest[0] != '*') return false;
    pos = text.find('\n', pos + 1);
  }
  return true;
}

}  // namespace

namespace {

// The common doc comment: "//" lines of one paragraph of plain text, which
// the rewrite keeps line for line ("// " and the text without trailing
// blanks). False, with `result` untouched, for anything else: blank or
// indented lines, directives, and lines that could open a list, heading or
// link definition or hold quotes to convert.
bool PlainParagraph(const CommentGroup& group, std::vector<std::string>& result) {
  for (const Comment* c : group.list) {
    std::string_view t = c->text;
    if (t.size() < 3 || t[0] != '/' || t[1] != '/') return false;
    std::string_view after = t.substr(t[2] == ' ' ? 3 : 2);
    after = TrimRight(after);
    if (after.empty() || IsDirective(t.substr(2))) return false;
    unsigned char f = static_cast<unsigned char>(after[0]);
    if (IsSpaceTab(after[0]) || f == '-' || f == '*' || f == '+' || (f >= '0' && f <= '9') || f == '#' || f == '[' ||
        f >= 0x80)
      return false;
    if (after.find("``") != std::string_view::npos || after.find("''") != std::string_view::npos) return false;
  }
  for (const Comment* c : group.list) {
    std::string_view t = c->text;
    std::string& l = result.emplace_back("// ");
    l.append(TrimRight(t.substr(t[2] == ' ' ? 3 : 2)));
  }
  return true;
}

}  // namespace

bool ReformatDocComment(const CommentGroup& group, std::vector<std::string>& result) {
  result.clear();
  if (PlainParagraph(group, result)) return true;
  std::vector<std::string> lines;
  std::vector<std::string_view> directives;
  bool block = false;
  std::string_view first = group.list[0]->text;
  if (group.list.size() == 1 && first.substr(0, 2) == "/*") {
    if (first.find('\n') == std::string_view::npos || AllStars(first)) return false;
    block = true;
    std::string_view body = first.substr(2, first.size() - 4);
    size_t start = 0;
    while (start <= body.size()) {
      size_t e = body.find('\n', start);
      if (e == std::string_view::npos) {
        lines.emplace_back(body.substr(start));
        break;
      }
      lines.emplace_back(body.substr(start, e - start));
      start = e + 1;
    }
  } else if (first.substr(0, 2) == "//") {
    for (const Comment* c : group.list) {
      std::string_view t = c->text;
      if (t.substr(0, 2) != "//") return false;
      std::string_view after = t.substr(2);
      if (IsDirective(after)) {
        directives.push_back(t);
        continue;
      }
      if (!after.empty() && after[0] == ' ') after.remove_prefix(1);
      lines.emplace_back(after);
    }
  } else {
    return false;
  }
  if (lines.empty()) return false;  // directives only

  std::vector<std::string> text = Print(Parse(std::move(lines)));
  if (block) {
    std::string c = "/*\n";
    for (const auto& l : text) c += l + "\n";
    c += "*/";
    result.push_back(std::move(c));
    return true;
  }
  for (const auto& l : text) {
    if (l.empty()) {
      result.emplace_back("//");
    } else if (l[0] == '\t') {
      result.push_back("//" + l);
    } else {
      result.push_back("// " + l);
    }
  }
  if (!directives.empty()) {
    result.emplace_back("//");
    for (std::string_view d : directives) result.emplace_back(d);
  }
  return true;
}

}  // namespace quarn::gofmt
