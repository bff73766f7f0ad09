/*
 * Rewrites UTF-8 text between naming styles, changes the case of a first character, replaces
 * substrings and trims characters. CamelConvert goes through the text character by character,
 * while ConnectorConvert works on words: NextWord cuts them off the front and classifies them with
 * the help of NextValid, and WriteWord writes them out. The functions share no state. The view in
 * a Word points into the caller's text, so it is valid only as long as that text is.
 */
#include "catalogue/textcase.h"

#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quarn::catalogue {

using base::AppendRune;
using base::DecodeRune;
using base::IsLetter;
using base::IsNumber;
using base::IsPunct;
using base::IsSpace;
using base::IsUpper;
using base::kRuneError;
using base::ToLower;
using base::ToUpper;
using Rune = base::DecodedRune;

bool IsConnector(char32_t r) { return r == '-' || r == '_' || IsSpace(r); }

std::string CamelConvert(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size());
  // Leading connectors are copied as they are.
  char32_t last_connector = 0;
  while (!s.empty()) {
    Rune d = DecodeRune(s);
    if (!IsConnector(d.r)) break;
    out.append(s.substr(0, d.size));
    last_connector = d.r;
    s.remove_prefix(d.size);
  }
  if (s.empty()) {
    AppendRune(out, last_connector);
    return out;
  }
  Rune first = DecodeRune(s);
  s.remove_prefix(first.size);
  // `pending` is written only once the next character is known, so that the connector before a
  // word can be dropped: in "some_words" the '_' is held and then replaced by 'W'. In a run of
  // connectors only the last is dropped, so "a__b" gives "A_B".
  char32_t pending = ToUpper(first.r);
  while (!s.empty()) {
    Rune d = DecodeRune(s);
    s.remove_prefix(d.size);
    char32_t c = d.r;
    bool pc = IsConnector(pending);
    if (pc && IsConnector(c)) {
      AppendRune(out, pending);
      pending = c;
    } else if (pc) {
      pending = ToUpper(c);
    } else {
      AppendRune(out, pending);
      pending = ToLower(c);
    }
  }
  AppendRune(out, pending);
  return out;
}

namespace {

// kUpper is a word that starts with a capital, so both "HTTP" and "Server" have this kind;
// kAlphabet starts with another letter. kInvalid means that no valid character was left, and also
// marks the end of the text.
enum class WordKind { kInvalid, kConnector, kPunct, kUpper, kAlphabet, kNumber, kOther };

// Letters for word splitting leave out the CJK ideograph blocks, which are
// treated as other characters.
bool IsWordLetter(char32_t r) {
  if ((r >= 0x3400 && r <= 0x4D85) || (r >= 0x4E00 && r <= 0x9FCC) || (r >= 0x20000 && r <= 0x2B81D)) return false;
  return IsLetter(r);
}

// The next valid character at `pos`, skipping invalid bytes (an encoded
// U+FFFD counts as invalid). `end` is the offset after it; r is kRuneError
// when nothing valid is left (end is then the text's length).
struct Next {
  char32_t r;
  std::size_t end;
};

Next NextValid(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    Rune d = DecodeRune(s.substr(pos));
    pos += d.size;
    if (d.r != kRuneError) return {d.r, pos};
  }
  return {kRuneError, s.size()};
}

struct Word {
  WordKind kind = WordKind::kInvalid;
  std::string_view text;
};

// Cuts the next word off the front of `rest`.
Word NextWord(std::string_view& rest) {
  Word w;
  Next first = NextValid(rest, 0);
  if (first.r == kRuneError) {
    w.text = rest;
    rest = {};
    return w;
  }
  std::size_t end = first.end;
  // Extends the word while the next valid character satisfies `pred`.
  auto extend = [&](auto pred) {
    // Invalid bytes between two accepted characters join the word, since n.end lies past them;
    // those before a rejected character stay in `rest` and open the next word.
    while (end < rest.size()) {
      Next n = NextValid(rest, end);
      if (n.r == kRuneError || !pred(n.r)) break;
      end = n.end;
    }
  };
  char32_t r = first.r;
  if (IsConnector(r)) {
    w.kind = WordKind::kConnector;
    extend(IsConnector);
  } else if (IsPunct(r)) {
    w.kind = WordKind::kPunct;
    extend(IsPunct);
  } else if (IsUpper(r)) {
    w.kind = WordKind::kUpper;
    Next n = NextValid(rest, end);
    if (n.r != kRuneError && IsUpper(n.r)) {
      // A run of capitals; its last one starts the next word when a
      // lower-case letter follows ("HTTPServer" -> "HTTP", "Server").
      std::size_t before_last = end;
      end = n.end;
      while (true) {
        Next m = NextValid(rest, end);
        if (m.r == kRuneError) break;
        if (IsUpper(m.r)) {
          before_last = end;
          end = m.end;
          continue;
        }
        // In "HTTPServer" the loop stops at 'e' with end at 5 and before_last at 4, which hands
        // 'S' back. A digit or connector after the capitals leaves the run whole.
        if (IsWordLetter(m.r)) end = before_last;
        break;
      }
    } else if (n.r != kRuneError && IsWordLetter(n.r)) {
      extend([](char32_t c) { return IsWordLetter(c) && !IsUpper(c); });
    }
  } else if (IsWordLetter(r)) {
    w.kind = WordKind::kAlphabet;
    extend([](char32_t c) { return IsWordLetter(c) && !IsUpper(c); });
  } else if (IsNumber(r)) {
    w.kind = WordKind::kNumber;
    extend(IsNumber);
  } else {
    w.kind = WordKind::kOther;
    extend([](char32_t c) { return !IsConnector(c) && !IsWordLetter(c) && !IsNumber(c) && !IsPunct(c); });
  }
  w.text = rest.substr(0, end);
  rest.remove_prefix(end);
  return w;
}

// Each connector character becomes `k`, so a run keeps its length: "a__b" with '-' gives "a--b".
void WriteWord(std::string& out, const Word& w, char32_t k) {
  if (w.kind != WordKind::kUpper && w.kind != WordKind::kConnector) {
    out.append(w.text);
    return;
  }
  std::string_view t = w.text;
  while (!t.empty()) {
    Rune d = DecodeRune(t);
    if (IsConnector(d.r)) {
      AppendRune(out, k);
    } else if (d.r != kRuneError && IsUpper(d.r)) {
      AppendRune(out, ToLower(d.r));
    } else {
      out.append(t.substr(0, d.size));
    }
    t.remove_prefix(d.size);
  }
}

}  // namespace

std::string ConnectorConvert(std::string_view s, char32_t k) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size() + s.size() / 4);
  std::string_view rest = s;
  Word w = NextWord(rest);
  auto is = [](const Word& x, std::initializer_list<WordKind> kinds) {
    for (WordKind kind : kinds)
      if (x.kind == kind) return true;
    return false;
  };
  using K = WordKind;
  // At the top of each pass `w` has been read but not written, and the word after it decides on
  // the separator. The last `w` is written after the loop.
  while (!rest.empty()) {
    // A connector word is written as the separator after it has been passed.
    if (w.kind != K::kConnector) WriteWord(out, w, k);
    Word prev = w;
    w = NextWord(rest);
    switch (prev.kind) {
      case K::kNumber:
        // Lower-case letters and numbers that follow a number stay joined to it: "3rdFloor" gives
        // "3rd_floor".
        while (is(w, {K::kAlphabet, K::kNumber})) {
          WriteWord(out, w, k);
          w = NextWord(rest);
        }
        if (!is(w, {K::kInvalid, K::kPunct})) AppendRune(out, k);
        break;
      case K::kConnector:
        WriteWord(out, prev, k);
        break;
      case K::kPunct:
        break;
      default: {
        if (w.kind != K::kNumber) {
          if (!is(w, {K::kConnector, K::kPunct})) AppendRune(out, k);
          break;
        }
        // A number at the very end stays joined to the word before it, so "abc12" is unchanged.
        if (rest.empty()) break;
        Word number = w;
        w = NextWord(rest);
        // The word after the number decides which side the number joins. In "Bld4Floor3rd" the 4
        // comes before the capitalised "Floor" and stays with "bld"; the 3 comes before "rd", so
        // the separator goes in front of "3rd".
        if (w.kind != K::kAlphabet) {
          WriteWord(out, number, k);
          if (!is(w, {K::kConnector, K::kPunct})) AppendRune(out, k);
          break;
        }
        AppendRune(out, k);
        WriteWord(out, number, k);
        while (is(w, {K::kAlphabet, K::kNumber})) {
          WriteWord(out, w, k);
          w = NextWord(rest);
        }
        if (!is(w, {K::kInvalid, K::kConnector, K::kPunct})) AppendRune(out, k);
        break;
      }
    }
  }
  // `w` is an empty word here when an inner loop has read to the end; writing it adds nothing.
  WriteWord(out, w, k);
  return out;
}

std::string LowerFirstLetter(std::string_view s) {
  if (s.empty()) return {};
  Rune d = DecodeRune(s);
  if (d.r == kRuneError || !IsUpper(d.r)) return std::string(s);
  std::string out;
  AppendRune(out, ToLower(d.r));
  out.append(s.substr(d.size));
  return out;
}

namespace {

std::string First(std::string_view s, char32_t (*map)(char32_t)) {
  Rune d = DecodeRune(s);
  // Returning the original bytes keeps an invalid first byte, where writing d.r would put U+FFFD
  // in its place.
  if (d.size == 0 || base::IsInvalid(d)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  AppendRune(out, map(d.r));
  out.append(s.substr(d.size));
  return out;
}

}  // namespace

std::string UpperFirst(std::string_view s) { return First(s, ToUpper); }
std::string LowerFirst(std::string_view s) { return First(s, ToLower); }

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl) {
  std::string out;
  // An empty `old` would match at offset 0 for ever without consuming anything, so this case steps
  // by character instead: "ab" with "-" gives "-a-b-".
  if (old.empty()) {
    out.reserve(s.size() + (s.size() + 1) * repl.size());
    out.append(repl);
    while (!s.empty()) {
      std::size_t n = DecodeRune(s).size;
      out.append(s.substr(0, n));
      out.append(repl);
      s.remove_prefix(n);
    }
    return out;
  }
  out.reserve(s.size());
  while (true) {
    auto pos = s.find(old);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(0, pos));
    out.append(repl);
    // The search goes on after the match, so inserted text is not scanned again: replacing "aa" by
    // "b" in "aaa" gives "ba".
    s.remove_prefix(pos + old.size());
  }
  out.append(s);
  return out;
}

// Characters are compared as decoded, so an invalid byte in the cutset trims any invalid byte.
std::string TrimCutset(std::string_view cutset, std::string_view s) {
  std::u32string set;
  for (std::string_view c = cutset; !c.empty();) {
    Rune d = DecodeRune(c);
    set.push_back(d.r);
    c.remove_prefix(d.size);
  }
  auto in_set = [&](char32_t r) { return set.find(r) != std::u32string::npos; };
  // Character boundaries of s, so the right end trims whole characters.
  std::size_t begin = 0;
  std::size_t end = s.size();
  std::vector<std::pair<std::size_t, char32_t>> starts;
  for (std::size_t i = 0; i < s.size();) {
    Rune d = DecodeRune(s.substr(i));
    starts.emplace_back(i, d.r);
    i += d.size;
  }
  std::size_t lo = 0;
  while (lo < starts.size() && in_set(starts[lo].second)) ++lo;
  // Everything was trimmed or `s` is empty, and starts[lo] would be out of range.
  if (lo == starts.size()) return {};
  begin = starts[lo].first;
  // `hi` ends up one past the last character kept. For "--a-b-" and the cutset "-", lo is 2 and hi
  // is 5, which leaves "a-b".
  std::size_t hi = starts.size();
  while (hi > lo && in_set(starts[hi - 1].second)) --hi;
  end = hi == starts.size() ? s.size() : starts[hi].first;
  return std::string(s.substr(begin, end - begin));
}

}  // namespace quarn::catalogue
