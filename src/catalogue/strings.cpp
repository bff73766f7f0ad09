// String functions.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "catalogue/families.h"
#include "catalogue/textcase.h"

namespace quarn::catalogue {

using base::AppendRune;
using base::DecodeRune;
using base::IsDigit;
using base::IsLetter;
using base::IsLower;
using base::IsSpace;
using base::IsTitle;
using base::IsUpper;
using base::kRuneError;
using base::LowerString;
using base::MapRunes;
using base::ToLower;
using base::ToTitle;
using base::ToUpper;
using base::UpperString;
using Rune = base::DecodedRune;

using value::Value;
using value::Variadic;

namespace {

// Returns a view into `s`, so the result must not outlive the text. `end` moves past each
// non-space character, which keeps inner blanks; text of blanks alone gives an empty view.
// Anything decoded as kRuneError counts as non-space and is kept.
std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0, end = 0;
  bool found = false;
  for (std::size_t i = 0; i < s.size();) {
    Rune d = DecodeRune(s.substr(i));
    if (d.r == kRuneError || !IsSpace(d.r)) {
      if (!found) begin = i;
      found = true;
      end = i + d.size;
    }
    i += d.size;
  }
  return found ? s.substr(begin, end - begin) : std::string_view();
}

// Decides where "title" starts a new word. In ASCII everything but letters, digits and underscore
// separates, including the apostrophe, so "don't" becomes "Don'T"; beyond ASCII only white space
// does.
bool IsTitleSeparator(char32_t r) {
  if (r < 0x80) {
    bool alnum = (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
    return !(alnum || r == '_');
  }
  if (IsLetter(r) || IsDigit(r)) return false;
  return IsSpace(r);
}

// A negative `n` means no limit, 0 gives no pieces, and a positive `n` is the most pieces
// returned, the last holding the unsplit rest: "a,b,c" with "," and 2 gives "a" and "b,c".
std::vector<std::string> SplitAll(std::string_view s, std::string_view sep, Int n = -1) {
  std::vector<std::string> out;
  if (n == 0) return out;
  // An empty separator would be found at position 0 forever in the loop below, so this case splits
  // into single characters instead. Empty text gives no pieces here, but one empty piece with a
  // real separator.
  if (sep.empty()) {
    while (!s.empty() && (n < 0 || static_cast<Int>(out.size()) < n - 1)) {
      std::size_t w = DecodeRune(s).size;
      out.emplace_back(s.substr(0, w));
      s.remove_prefix(w);
    }
    if (!s.empty()) out.emplace_back(s);
    return out;
  }
  while (n < 0 || static_cast<Int>(out.size()) < n - 1) {
    auto pos = s.find(sep);
    if (pos == std::string_view::npos) break;
    out.emplace_back(s.substr(0, pos));
    s.remove_prefix(pos + sep.size());
  }
  out.emplace_back(s);
  return out;
}

// Keys are the position after an underscore: "a" and "b" are stored under "_0" and "_1".
Value PartsMap(const std::vector<std::string>& parts) {
  Value m = value::MakeMap(value::MapOf(value::StringType(), value::StringType()));
  for (std::size_t i = 0; i < parts.size(); ++i)
    m.MapSet(Value::String("_" + std::to_string(i)), Value::String(parts[i]));
  return m;
}

std::string Repeat(std::string_view s, Int count) {
  if (count < 0) throw value::Abort("strings: negative Repeat count");
  // Returning here for empty text also keeps the division below from dividing by zero.
  if (s.empty() || count == 0) return {};
  // A result of 2^62 bytes or more cannot exist in any address space: Go's
  // overflow error at once, rather than a failed allocation.
  constexpr unsigned long long kMaxResult = (1ull << 62) - 1;
  // Dividing the limit avoids the overflow that multiplying first could cause; once past this
  // check, the product in reserve() fits.
  if (static_cast<unsigned long long>(count) > kMaxResult / s.size())
    throw value::Abort("strings: Repeat count causes overflow");
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(count));
  for (Int i = 0; i < count; ++i) out.append(s);
  return out;
}

std::string SliceBounds(Int lo, Int hi) {
  return "runtime error: slice bounds out of range [" + std::to_string(lo) + ":" + std::to_string(hi) + "]";
}

// `width` is the full length of the result in bytes, including the dots. The "abbrevboth" guards
// matter: they make sure that `width - 3`, and `w - 3` when both ends are cut, stay positive.
std::string AbbreviateFull(std::string_view s, Int offset, Int width) {
  Int n = static_cast<Int>(s.size());
  if (s.empty() || n <= width) return std::string(s);
  if (offset > n) offset = n;
  // An offset too near the end is pulled back so the result still fills its width: with 15 bytes,
  // offset 12 and width 10, it becomes 8 and the last 7 bytes follow the dots.
  if (n - offset < width - 3) offset = n - (width - 3);
  // Replacing four bytes or fewer by three dots gains next to nothing, so the text is shown from
  // its start.
  if (offset <= 4) return std::string(s.substr(0, static_cast<std::size_t>(width - 3))) + "...";
  // Text remains on both sides, so both get dots: "abcdefghijklmno" with offset 6 and width 10
  // gives "...ghij...".
  if (offset + width - 3 < n) {
    std::string_view rest = s.substr(static_cast<std::size_t>(offset));
    Int w = width - 3;
    std::string tail = static_cast<Int>(rest.size()) <= w
                           ? std::string(rest)
                           : std::string(rest.substr(0, static_cast<std::size_t>(w - 3))) + "...";
    return "..." + tail;
  }
  return "..." + std::string(s.substr(static_cast<std::size_t>(n - (width - 3))));
}

// The values that are not nothing.
std::vector<Value> Present(const Variadic<Value>& vs) {
  std::vector<Value> out;
  for (const Value& v : vs)
    if (v.IsValid() && !(v.kind() == value::Kind::Interface)) out.push_back(v);
  return out;
}

std::string JoinSpaced(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

// Word wrapping at `width` bytes with `nl` as the line break; words longer
// than the width are cut when `cutLong`, else left whole on their line.
std::string WrapCustom(std::string_view s, Int width, std::string_view nl, bool cutLong) {
  if (s.empty()) return {};
  if (nl.empty()) nl = "\n";
  if (width < 1) width = 1;
  std::size_t w = static_cast<std::size_t>(width);
  std::size_t offset = 0;
  std::string out;
  // Lengths are in bytes. `offset` never passes the end of `s`, which keeps this unsigned
  // subtraction from wrapping.
  while (s.size() - offset > w) {
    // Blanks at the start of a line are dropped, so a run of blanks at a break does not indent the
    // next line.
    if (s[offset] == ' ') {
      ++offset;
      continue;
    }
    // The window is one byte wider than the line so that a blank right after a full line is found:
    // "hello world" at width 5 breaks after "hello" instead of treating it as too long.
    std::string_view window = s.substr(offset, w + 1);
    auto space = window.rfind(' ');
    if (space != std::string_view::npos) {
      out.append(s.substr(offset, space));
      out.append(nl);
      // Steps over the blank as well, since the line break takes its place.
      offset += space + 1;
    } else if (cutLong) {
      out.append(s.substr(offset, w));
      out.append(nl);
      offset += w;
    } else {
      // The window held no blank, so the search can start at its last byte; the word is copied
      // whole, even past the width.
      auto next = s.find(' ', offset + w);
      if (next == std::string_view::npos) {
        out.append(s.substr(offset));
        offset = s.size();
      } else {
        out.append(s.substr(offset, next - offset));
        out.append(nl);
        offset = next + 1;
      }
    }
  }
  // What is left fits on one line and gets no break after it. When the loop used up the text, this
  // appends nothing.
  out.append(s.substr(offset));
  return out;
}

// map[string]string, built when a signature first needs it.
const value::Type* StringMap() { return value::MapOf(value::StringType(), value::StringType()); }

}  // namespace

void AddStrings(Table& m) {
  Def(m, "hello", [] { return std::string("Hello!"); });
  // The text comes last here and in the other functions that take options. One occurrence is
  // removed at most: "xabab" without the suffix "ab" is "xab".
  Def(m, "trimSuffix", [](std::string_view suffix, std::string_view s) {
    return std::string(s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s);
  });
  Def(m, "trimPrefix", [](std::string_view prefix, std::string_view s) {
    return std::string(s.starts_with(prefix) ? s.substr(prefix.size()) : s);
  });
  Def(m, "trim", [](std::string_view s) { return std::string(TrimSpace(s)); });
  auto trimAll = [](std::string_view cutset, std::string_view s) { return TrimCutset(cutset, s); };
  Def(m, "trimall", trimAll);
  Def(m, "trimAll", trimAll);
  // The arguments arrive as old, new, text, while ReplaceAll takes the text first.
  Def(m, "replace",
      [](std::string_view old, std::string_view repl, std::string_view s) { return ReplaceAll(s, old, repl); });
  Def(m, "contains",
      [](std::string_view substr, std::string_view s) { return s.find(substr) != std::string_view::npos; });
  Def(m, "hasPrefix", [](std::string_view prefix, std::string_view s) { return s.starts_with(prefix); });
  Def(m, "hasSuffix", [](std::string_view suffix, std::string_view s) { return s.ends_with(suffix); });
  Def(m, "join", [](std::string_view sep, const Value& v) {
    std::string out;
    // A flag rather than a test for empty output, so a leading empty item keeps its separator: ""
    // and "a" joined by "," give ",a".
    bool first = true;
    for (const auto& part : value::ToStringList(v)) {
      if (!first) out.append(sep);
      out.append(part);
      first = false;
    }
    return out;
  });
  Def(m, "upper", [](std::string_view s) { return UpperString(s); });
  Def(m, "lower", [](std::string_view s) { return LowerString(s); });
  Def(m, "title", [](std::string_view s) {
    // Starting with a blank makes the first character count as a word start. `prev` holds the
    // source character, not the converted one.
    char32_t prev = ' ';
    return MapRunes(s, [&](char32_t r) {
      char32_t out = IsTitleSeparator(prev) ? ToTitle(r) : r;
      prev = r;
      return out;
    });
  });
  Def(m, "untitle", [](std::string_view s) {
    // Just the first character of a word is lowered and the rest is left alone: "Hello WORLD"
    // becomes "hello wORLD".
    bool next = true;
    return MapRunes(s, [&](char32_t r) {
      if (IsSpace(r)) {
        next = true;
        return r;
      }
      if (next) {
        next = false;
        return ToLower(r);
      }
      return r;
    });
  });
  Def(m, "swapcase", [](std::string_view s) {
    // True at the start and after white space, where a lower-case letter takes title case instead
    // of upper case. The two differ for some digraph letters, such as "ǆ".
    bool space = true;
    return MapRunes(s, [&](char32_t r) {
      if (IsUpper(r) || IsTitle(r)) {
        space = false;
        return ToLower(r);
      }
      if (IsLower(r)) {
        char32_t out = space ? ToTitle(r) : ToUpper(r);
        space = false;
        return out;
      }
      space = IsSpace(r);
      return r;
    });
  });
  Def(m, "camelcase", [](std::string_view s) { return CamelConvert(s); });
  Def(m, "snakecase", [](std::string_view s) { return ConnectorConvert(s, U'_'); });
  Def(m, "kebabcase", [](std::string_view s) { return ConnectorConvert(s, U'-'); });
  Def(m, "abbrev", [](Int width, std::string_view s) {
    // Widths under 4 leave no room for a character beside the dots, so the text is returned whole.
    // "hello world" at width 8 becomes "hello...".
    if (width < 4 || static_cast<Int>(s.size()) <= width) return std::string(s);
    return std::string(s.substr(0, static_cast<std::size_t>(width - 3))) + "...";
  });
  Def(m, "abbrevboth", [](Int left, Int right, std::string_view s) {
    // `left` is the offset and `right` the width. Dots on both sides take six bytes, hence at
    // least 7 when there is an offset.
    if (right < 4 || (left > 0 && right < 7)) return std::string(s);
    return AbbreviateFull(s, left, right);
  });
  Def(m, "trunc", [](Int n, std::string_view s) {
    Int len = static_cast<Int>(s.size());
    // A positive count keeps the start and a negative one keeps the end: on "hello world", 5 gives
    // "hello" and -5 gives "world". A count beyond the length either way returns the whole text.
    if (n >= 0 && len > n) return std::string(s.substr(0, static_cast<std::size_t>(n)));
    if (n < 0 && len + n > 0) return std::string(s.substr(static_cast<std::size_t>(len + n)));
    return std::string(s);
  });
  Def(m, "substr", [](Int start, Int end, std::string_view s) {
    Int len = static_cast<Int>(s.size());
    if (start < 0) start = 0;
    // A negative end means "to the end", and a larger one is clamped. A start past the text is not
    // clamped, so it exceeds `end` and aborts below.
    if (end < 0 || end > len) end = len;
    if (start > end) throw value::Abort(SliceBounds(start, end));
    return std::string(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  });
  Def(m, "repeat", [](Int count, std::string_view s) { return Repeat(s, count); });
  Def(m, "nospace", [](std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
      Rune d = DecodeRune(s);
      if (d.r == kRuneError || !IsSpace(d.r)) out.append(s.substr(0, d.size));
      s.remove_prefix(d.size);
    }
    return out;
  });
  Def(m, "initials", [](std::string_view s) {
    std::string out;
    // Set at the start and after white space, so the first character of each word is copied in its
    // own case: "First Try" gives "FT".
    bool gap = true;
    while (!s.empty()) {
      Rune d = DecodeRune(s);
      if (d.r != kRuneError && IsSpace(d.r)) {
        gap = true;
      } else if (gap) {
        out.append(s.substr(0, d.size));
        gap = false;
      }
      s.remove_prefix(d.size);
    }
    return out;
  });
  // The empty break string makes WrapCustom use "\n". Long words stay whole here, whereas
  // "wrapWith" cuts them.
  Def(m, "wrap", [](Int width, std::string_view s) { return WrapCustom(s, width, "", false); });
  Def(m, "wrapWith",
      [](Int width, std::string_view sep, std::string_view s) { return WrapCustom(s, width, sep, true); });
  Def(m, "quote", [](Variadic<Value> vs) {
    std::vector<std::string> parts;
    for (const Value& v : Present(vs)) parts.push_back(base::Quote(value::ToText(v)));
    return JoinSpaced(parts);
  });
  Def(m, "squote", [](Variadic<Value> vs) {
    std::vector<std::string> parts;
    for (const Value& v : Present(vs)) parts.push_back("'" + value::FormatDefault(v) + "'");
    return JoinSpaced(parts);
  });
  Def(m, "cat", [](Variadic<Value> vs) {
    std::vector<std::string> parts;
    for (const Value& v : Present(vs)) parts.push_back(value::FormatDefault(v));
    return JoinSpaced(parts);
  });
  Def(m, "indent", [](Int n, std::string_view s) {
    // A negative count aborts in Repeat. The padding follows every newline, so empty lines are
    // padded too.
    std::string pad = Repeat(" ", n);
    return pad + ReplaceAll(s, "\n", "\n" + pad);
  });
  Def(m, "nindent", [](Int n, std::string_view s) {
    std::string pad = Repeat(" ", n);
    // The leading newline lets the block start on a line of its own, so the first line is padded
    // like the others.
    return "\n" + pad + ReplaceAll(s, "\n", "\n" + pad);
  });
  // Anything but 1 takes the plural, including 0 and negative counts.
  Def(m, "plural", [](std::string one, std::string many, Int count) { return count == 1 ? one : many; });
  Def(m, "split", [](std::string_view sep, std::string_view s) { return PartsMap(SplitAll(s, sep)); },
      {.result = &StringMap});
  Def(m, "splitn", [](std::string_view sep, Int n, std::string_view s) { return PartsMap(SplitAll(s, sep, n)); },
      {.result = &StringMap});
  Def(m, "splitList", [](std::string_view sep, std::string_view s) { return SplitAll(s, sep); });
  Def(m, "sortAlpha", [](const Value& list) {
    Value target = value::Indirect(list);
    // Anything that is not a list becomes a list of one: its text.
    if (target.kind() != value::Kind::Slice && target.kind() != value::Kind::Array)
      return std::vector<std::string>{value::ToText(list)};
    std::vector<std::string> out = value::ToStringList(target);
    // Sorts by byte value, so upper-case ASCII comes before lower-case: "b", "B", "a" become "B",
    // "a", "b".
    std::sort(out.begin(), out.end());
    return out;
  });
  Def(m, "shuffle", [](std::string_view s) {
    // Shuffling decoded characters rather than bytes keeps multi-byte ones whole.
    std::u32string runes;
    while (!s.empty()) {
      Rune d = DecodeRune(s);
      runes.push_back(d.r);
      s.remove_prefix(d.size);
    }
    // One engine per thread, seeded once: no lock, and no shared state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::shuffle(runes.begin(), runes.end(), rng);
    std::string out;
    for (char32_t r : runes) AppendRune(out, r);
    return out;
  });
  Def(m, "toString", [](const Value& v) { return value::ToText(v); });
  Def(m, "toStrings", [](const Value& v) { return value::ToStringList(v); });
}

}  // namespace quarn::catalogue
