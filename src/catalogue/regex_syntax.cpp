#include "catalogue/regex_syntax.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace quarn::catalogue {
namespace {

using base::DecodeRune;
using base::kRuneError;
using Rune = base::DecodedRune;

constexpr int kMaxRepeat = 1000;
constexpr int kMaxHeight = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A repeat "{n}", "{n,}" or "{n,m}" at s[i]: its length, and whether a count
// is out of range (above 1000, or m below n).
std::size_t RepeatAt(std::string_view s, std::size_t i, bool& bad) {
  std::size_t j = i + 1;
  auto number = [&](long long& v) {
    std::size_t start = j;
    v = 0;
    while (j < s.size() && IsDigit(s[j])) {
      v = std::min<long long>(v * 10 + (s[j] - '0'), 1LL << 40);
      ++j;
    }
    return j > start;
  };
  long long lo = 0, hi = -1;
  if (!number(lo)) return 0;
  if (j < s.size() && s[j] == ',') {
    ++j;
    if (j < s.size() && IsDigit(s[j])) number(hi);
    else hi = -2;  // open-ended
  } else {
    hi = lo;
  }
  if (j >= s.size() || s[j] != '}') return 0;
  bad = lo > kMaxRepeat || hi > kMaxRepeat || (hi >= 0 && hi < lo);
  return j + 1 - i;
}

// The end of a character class starting at s[i] == '[' (after its "]"), or
// the end of the text.
std::size_t ClassEnd(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '^') ++j;
  if (j < s.size() && s[j] == ']') ++j;  // a leading ] is a member
  while (j < s.size() && s[j] != ']') {
    if (s[j] == '\\' && j + 1 < s.size()) {
      j += 2;
    } else if (s[j] == '[' && j + 1 < s.size() && s[j + 1] == ':') {
      std::size_t e = s.find(":]", j + 2);
      j = e == std::string_view::npos ? j + 1 : e + 2;
    } else {
      ++j;
    }
  }
  return std::min(j + 1, s.size());
}

// The alternatives of a group without capture, which an enclosing
// alternation takes over as its own (Go flattens nested alternations).
struct Alternatives {
  int maxHeight = 0;  // of the alternatives themselves
  int count = 0;
  bool allSingle = true;  // each one character or class
};

// One level of the height computation: the items of the current
// concatenation and the alternatives seen so far.
struct Level {
  bool capture = false;
  std::vector<int> items;    // heights of the items of the current concatenation
  bool lastLiteral = false;  // the last item is a run of literal characters
  bool lastSingle = false;   // the last item is one character or class
  Alternatives lastGroup;    // the last item's alternatives, when it is a group of several
  Alternatives alts;         // the finished alternatives
};

int ConcatHeight(const Level& l) {
  if (l.items.empty()) return 1;
  int h = *std::max_element(l.items.begin(), l.items.end());
  return l.items.size() > 1 ? h + 1 : h;
}

bool ConcatSingle(const Level& l) { return l.items.size() == 1 && l.lastSingle; }

// Adds the current concatenation to the alternatives.
void EndAlternative(Level& l) {
  if (l.items.size() == 1 && l.lastGroup.count > 1) {
    l.alts.maxHeight = std::max(l.alts.maxHeight, l.lastGroup.maxHeight);
    l.alts.count += l.lastGroup.count;
    l.alts.allSingle = l.alts.allSingle && l.lastGroup.allSingle;
  } else {
    l.alts.maxHeight = std::max(l.alts.maxHeight, ConcatHeight(l));
    l.alts.count += 1;
    l.alts.allSingle = l.alts.allSingle && ConcatSingle(l);
  }
  l.items.clear();
  l.lastLiteral = l.lastSingle = false;
  l.lastGroup = Alternatives{};
}

// The height of a finished level (EndAlternative done).
int LevelHeight(const Level& l) {
  int h = l.alts.count > 1 ? (l.alts.allSingle ? 1 : l.alts.maxHeight + 1) : l.alts.maxHeight;
  return l.capture ? h + 1 : h;
}

}  // namespace

std::optional<GoSyntaxError> CheckGoEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      Rune d = DecodeRune(s.substr(i));
      if (d.r == kRuneError && d.size == 1)
        return GoSyntaxError{"invalid UTF-8: `" + std::string(s.substr(i)) + "`", i};
      i += d.size;
      continue;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[i + 1];
      if (e == 'C') return GoSyntaxError{"invalid escape sequence: `\\C`", i};
      if (e == 'Q') {
        // Literal text up to \E: nothing in it is syntax, but it must be UTF-8.
        std::size_t end = s.find("\\E", i + 2);
        std::size_t stop = end == std::string_view::npos ? s.size() : end;
        for (std::size_t k = i + 2; k < stop;) {
          Rune d = DecodeRune(s.substr(k));
          if (d.r == kRuneError && d.size == 1)
            return GoSyntaxError{"invalid UTF-8: `" + std::string(s.substr(k)) + "`", k};
          k += d.size;
        }
        i = end == std::string_view::npos ? s.size() : end + 2;
        continue;
      }
      i += 2;
      continue;
    }
    if (c == '[') {
      std::size_t end = ClassEnd(s, i);
      for (std::size_t k = i + 1; k < end;) {
        if (s[k] == '\\' && k + 1 < end && s[k + 1] == 'C') return GoSyntaxError{"invalid escape sequence: `\\C`", k};
        if (s[k] == '\\') {
          k += 2;
          continue;
        }
        Rune d = DecodeRune(s.substr(k));
        if (d.r == kRuneError && d.size == 1)
          return GoSyntaxError{"invalid UTF-8: `" + std::string(s.substr(k)) + "`", k};
        k += d.size;
      }
      i = end;
      continue;
    }
    if (c == '{') {
      bool bad = false;
      std::size_t n = RepeatAt(s, i, bad);
      if (n > 0 && bad) return GoSyntaxError{"invalid repeat count: `" + std::string(s.substr(i, n)) + "`", i};
      i += n > 0 ? n : 1;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

std::optional<GoSyntaxError> CheckGoNesting(std::string_view s) {
  std::vector<Level> stack(1);
  auto add = [&](int h, bool literal, bool single, Alternatives group = {}) {
    Level& l = stack.back();
    if (literal && l.lastLiteral) {  // a run of literals is one item
      l.lastSingle = false;
      return;
    }
    l.items.push_back(h);
    l.lastLiteral = literal;
    l.lastSingle = single;
    l.lastGroup = group;
  };
  auto tooDeep = [&](int h) { return h > kMaxHeight; };
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    switch (c) {
      case '(': {
        Level l;
        if (s.substr(i, 3) == "(?:" || (s.substr(i, 2) == "(?" && s.substr(i, 3) != "(?P")) {
          // (?flags) alone changes flags only; (?flags:...) groups without capture.
          std::size_t e = i + 2;
          while (e < s.size() && s[e] != ')' && s[e] != ':') ++e;
          if (e < s.size() && s[e] == ')') {
            i = e + 1;
            continue;
          }
          i = e + 1;
        } else {
          l.capture = true;
          if (s.substr(i, 3) == "(?P") {
            std::size_t e = s.find('>', i);
            i = e == std::string_view::npos ? s.size() : e + 1;
          } else {
            ++i;
          }
        }
        stack.push_back(std::move(l));
        continue;
      }
      case ')': {
        if (stack.size() == 1) return std::nullopt;  // RE2 reports it
        Level l = std::move(stack.back());
        stack.pop_back();
        bool single = !l.capture && l.alts.count == 0 && ConcatSingle(l);
        EndAlternative(l);
        int h = LevelHeight(l);
        if (tooDeep(h)) return GoSyntaxError{"expression nests too deeply: `" + std::string(s) + "`", i};
        add(h, false, single, l.capture ? Alternatives{} : l.alts);
        ++i;
        continue;
      }
      case '|':
        EndAlternative(stack.back());
        ++i;
        continue;
      case '*':
      case '+':
      case '?':
      case '{': {
        std::size_t n = 1;
        if (c == '{') {
          bool bad = false;
          n = RepeatAt(s, i, bad);
          if (n == 0) {
            add(1, true, true);
            ++i;
            continue;
          }
        }
        Level& l = stack.back();
        if (!l.items.empty()) {
          l.items.back() += 1;
          l.lastLiteral = l.lastSingle = false;
          l.lastGroup = Alternatives{};
          if (tooDeep(l.items.back())) return GoSyntaxError{"expression nests too deeply: `" + std::string(s) + "`", i};
        }
        i += n;
        if (i < s.size() && s[i] == '?') ++i;  // non-greedy
        continue;
      }
      case '[':
        add(1, false, true);
        i = ClassEnd(s, i);
        continue;
      case '\\': {
        if (i + 1 < s.size() && s[i + 1] == 'Q') {
          std::size_t end = s.find("\\E", i + 2);
          add(1, true, false);
          i = end == std::string_view::npos ? s.size() : end + 2;
          continue;
        }
        char e = i + 1 < s.size() ? s[i + 1] : '\0';
        bool assertion = e == 'A' || e == 'z' || e == 'b' || e == 'B';
        bool klass = e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W' || e == 'p' || e == 'P';
        std::size_t n = 2;
        if ((e == 'p' || e == 'P' || e == 'x') && i + 2 < s.size() && s[i + 2] == '{') {
          std::size_t close = s.find('}', i);
          n = close == std::string_view::npos ? s.size() - i : close + 1 - i;
        } else if (e == 'p' || e == 'P') {
          n = 3;
        } else if (e == 'x') {
          n = 4;
        }
        add(1, !assertion && !klass, !assertion);
        i += n;
        continue;
      }
      case '^':
      case '$':
        add(1, false, false);
        ++i;
        continue;
      case '.':
        add(1, false, true);
        ++i;
        continue;
      default: {
        Rune d = DecodeRune(s.substr(i));
        add(1, true, true);
        i += d.size;
      }
    }
  }
  if (stack.size() == 1) EndAlternative(stack[0]);
  if (stack.size() == 1 && LevelHeight(stack[0]) > kMaxHeight) {
    return GoSyntaxError{"expression nests too deeply: `" + std::string(s) + "`", s.size()};
  }
  return std::nullopt;
}

}  // namespace quarn::catalogue
