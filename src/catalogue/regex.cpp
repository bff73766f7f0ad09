// Regular expressions (RE2 syntax, leftmost-first) with Go's search,
// replace and split rules, and Go's error texts.
#include <re2/re2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "catalogue/families.h"
#include "catalogue/regex_syntax.h"
#include "catalogue/textcase.h"

namespace quarn::catalogue {

using base::DecodeRune;
using base::IsDigit;
using base::IsLetter;
using base::kRuneError;
using Rune = base::DecodedRune;

using value::Result;
using value::Value;

namespace {

std::string CodeText(RE2::ErrorCode c) {
  switch (c) {
    case RE2::ErrorBadEscape:
      return "invalid escape sequence";
    case RE2::ErrorBadCharClass:
      return "invalid character class";
    case RE2::ErrorBadCharRange:
      return "invalid character class range";
    case RE2::ErrorMissingBracket:
      return "missing closing ]";
    case RE2::ErrorMissingParen:
      return "missing closing )";
    case RE2::ErrorUnexpectedParen:
      return "unexpected )";
    case RE2::ErrorTrailingBackslash:
      return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument:
      return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize:
      return "invalid repeat count";
    case RE2::ErrorRepeatOp:
      return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp:
      return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8:
      return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture:
      return "invalid named capture";
    case RE2::ErrorPatternTooLarge:
      return "expression too large";
    default:
      return "regexp/syntax: internal error";
  }
}

// error decides whether re may be used: re can be ok() while error is set, when only Go's rules
// refuse the expression.
struct Compiled {
  std::unique_ptr<RE2> re;
  std::string error;  // Go's regexp.Compile error text; empty when compiled
};

Compiled Compile(std::string_view expr) {
  RE2::Options opts;
  opts.set_log_errors(false);
  Compiled c;
  std::optional<GoSyntaxError> goErr = CheckGoEscapes(expr);
  c.re = std::make_unique<RE2>(re2::StringPiece(expr.data(), expr.size()), opts);
  if (!c.re->ok()) {
    // The error Go meets first: RE2's, unless Go's own rule applies earlier
    // in the expression (RE2 rejects invalid UTF-8 before anything else).
    std::string arg = c.re->error_arg();
    // RE2 names only the offending fragment, so its position is taken as the first place where
    // that text occurs. With Go's error at 1 and the fragment found at 3, Go's is reported. For
    // invalid UTF-8 no position is used, and Go's error wins when there is one.
    size_t at = c.re->error_code() == RE2::ErrorBadUTF8 ? std::string_view::npos : expr.find(arg);
    if (goErr && (at == std::string_view::npos || goErr->pos < at)) {
      c.error = "error parsing regexp: " + goErr->text;
    } else {
      c.error = "error parsing regexp: " + CodeText(c.re->error_code()) + ": `" + arg + "`";
    }
    return c;
  }
  // RE2 accepted the expression, but Go may still refuse it. Nesting is checked only now, on text
  // that RE2 has found well-formed.
  if (!goErr) goErr = CheckGoNesting(expr);
  if (goErr) c.error = "error parsing regexp: " + goErr->text;
  return c;
}

// regexp.MustCompile: a bad expression aborts the call.
std::unique_ptr<RE2> MustCompile(std::string_view expr) {
  Compiled c = Compile(expr);
  if (!c.error.empty()) {
    std::string q = base::CanBackquote(expr) ? "`" + std::string(expr) + "`" : base::Quote(expr);
    throw value::Abort("regexp: Compile(" + q + "): " + c.error);
  }
  return std::move(c.re);
}

// groups point into the searched text and are not copies, so that text must outlive the match, and
// begin and end must be given the same s. A group that took no part has a null data pointer,
// unlike one that matched empty text.
struct Match {
  std::vector<re2::StringPiece> groups;  // 0 = whole match
  std::size_t begin(std::string_view s) const { return static_cast<std::size_t>(groups[0].data() - s.data()); }
  std::size_t end(std::string_view s) const { return begin(s) + groups[0].size(); }
};

// The text searched, as Go's matcher reads it: a byte that is not part of
// valid UTF-8 is U+FFFD. RE2 would skip such bytes, so it is handed a copy
// with each one replaced by U+FFFD's encoding, and matches are mapped back
// onto the original bytes.
class Subject {
 public:
  explicit Subject(std::string_view s) : s_(s) {
    std::size_t i = 0;
    while (i < s.size()) {
      Rune d = DecodeRune(s.substr(i));
      // A real U+FFFD in the text decodes with size 3; only a bad byte gives size 1. Fully valid
      // text leaves at the return below with no copy and no tables.
      if (d.r == kRuneError && d.size == 1) break;
      i += d.size;
    }
    if (i == s.size()) return;
    mapped_ = true;
    // Past the first bad byte, fwd_ is filled only at the starts of characters and at the end;
    // offsets inside a multi-byte character stay 0. Find must therefore be given the start of a
    // character or the end.
    fwd_.resize(s.size() + 1);
    t_.reserve(s.size() + 16);
    t_.append(s.substr(0, i));
    for (std::size_t k = 0; k <= i; ++k) fwd_[k] = k;
    back_.resize(i);
    for (std::size_t k = 0; k < i; ++k) back_[k] = k;
    while (i < s.size()) {
      Rune d = DecodeRune(s.substr(i));
      fwd_[i] = t_.size();
      if (d.r == kRuneError && d.size == 1) {
        t_.append("\xEF\xBF\xBD");
        // All three bytes of the replacement point back to the one bad byte. For "a", 0xFF, "b",
        // fwd_ becomes 0, 1, 4, 5 and back_ becomes 0, 1, 1, 1, 2, 3, so a match on t_ from 1 to 4
        // maps back to 1 to 2.
        back_.insert(back_.end(), 3, i);
      } else {
        t_.append(s.substr(i, d.size));
        for (std::size_t k = 0; k < d.size; ++k) back_.push_back(i + k);
      }
      i += d.size;
    }
    fwd_[s.size()] = t_.size();
    back_.push_back(s.size());
  }

  std::string_view text() const { return s_; }

  // The leftmost-first match at or after `pos` (an offset into the text).
  bool Find(const RE2& re, std::size_t pos, Match& m) const {
    m.groups.assign(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1, re2::StringPiece());
    std::string_view t = mapped_ ? std::string_view(t_) : s_;
    std::size_t tpos = mapped_ ? fwd_[pos] : pos;
    // The whole text is passed with a start offset, not a cut-off tail, so that ^ and \b still see
    // what comes before tpos.
    if (!re.Match(re2::StringPiece(t.data(), t.size()), tpos, t.size(), RE2::UNANCHORED, m.groups.data(),
                  static_cast<int>(m.groups.size()))) {
      return false;
    }
    if (mapped_) {
      for (re2::StringPiece& g : m.groups) {
        // A group that took no part has no offset to map. It must stay null, because Expand tests
        // for that.
        if (g.data() == nullptr) continue;
        std::size_t b = back_[static_cast<std::size_t>(g.data() - t.data())];
        std::size_t e = back_[static_cast<std::size_t>(g.data() - t.data()) + g.size()];
        g = re2::StringPiece(s_.data() + b, e - b);
      }
    }
    return true;
  }

 private:
  std::string_view s_;
  bool mapped_ = false;
  std::string t_;                  // the text with U+FFFD for bad bytes
  std::vector<std::size_t> fwd_;   // text offset -> t_ offset
  std::vector<std::size_t> back_;  // t_ offset -> text offset
};

bool FindAt(const Subject& subject, const RE2& re, std::size_t pos, Match& m) { return subject.Find(re, pos, m); }

// Past the end the width is 1, which lets the loops below step beyond s.size() and stop after an
// empty match there.
std::size_t RuneWidth(std::string_view s, std::size_t pos) {
  return pos < s.size() ? DecodeRune(s.substr(pos)).size : 1;
}

// Successive matches as Go's FindAll: an empty match right after the
// previous match is skipped; at most n when n >= 0.
std::vector<Match> FindAll(const RE2& re, std::string_view s, Int n) {
  Subject subject(s);
  std::vector<Match> out;
  Int prevEnd = -1;
  for (std::size_t pos = 0; (n < 0 || static_cast<Int>(out.size()) < n) && pos <= s.size();) {
    Match m;
    if (!FindAt(subject, re, pos, m)) break;
    bool accept = true;
    std::size_t b = m.begin(s), e = m.end(s);
    // With a* on "baaac" the matches found are 0-0, 1-4, 4-4 and 5-5. The one at 4 is empty and
    // begins at prevEnd, so it is dropped; pos still moves one character on, or the same match
    // would be found forever.
    if (e == pos) {
      if (static_cast<Int>(b) == prevEnd) accept = false;
      pos += RuneWidth(s, pos);
    } else {
      pos = e;
    }
    prevEnd = static_cast<Int>(e);
    if (accept) out.push_back(std::move(m));
  }
  return out;
}

bool IsNameRune(char32_t r) { return r == '_' || IsLetter(r) || IsDigit(r); }

// Go's Regexp.Expand of `tmpl` for match `m`: $1, ${1}, $name, ${name}, $$.
void Expand(std::string& out, std::string_view tmpl, const RE2& re, const Match& m) {
  const auto& names = re.NamedCapturingGroups();
  while (!tmpl.empty()) {
    auto dollar = tmpl.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(tmpl.substr(0, dollar));
    tmpl.remove_prefix(dollar);
    if (tmpl.size() > 1 && tmpl[1] == '$') {
      out += '$';
      tmpl.remove_prefix(2);
      continue;
    }
    std::string_view rest = tmpl.substr(1);
    bool brace = !rest.empty() && rest[0] == '{';
    if (brace) rest.remove_prefix(1);
    std::size_t i = 0;
    // The longest possible name is taken: "$1x" asks for a group named "1x", not for group 1
    // followed by "x". Writing "${1}x" does the latter.
    while (i < rest.size()) {
      Rune d = DecodeRune(rest.substr(i));
      if (!IsNameRune(d.r)) break;
      i += d.size;
    }
    std::string_view name = rest.substr(0, i);
    bool ok = !name.empty() && (!brace || (i < rest.size() && rest[i] == '}'));
    // A malformed reference keeps its "$", and the text after it is read again as ordinary
    // template.
    if (!ok) {
      out += '$';
      tmpl.remove_prefix(1);
      continue;
    }
    tmpl = rest.substr(i + (brace ? 1 : 0));
    Int num = -1;
    // At most nine digits are converted, so stoll cannot overflow. A number beyond the last group
    // inserts nothing.
    if (name.size() < 10 && name.find_first_not_of("0123456789") == std::string_view::npos)
      num = std::stoll(std::string(name));
    if (num >= 0) {
      if (static_cast<std::size_t>(num) < m.groups.size() && m.groups[static_cast<std::size_t>(num)].data())
        out.append(m.groups[static_cast<std::size_t>(num)].data(), m.groups[static_cast<std::size_t>(num)].size());
      continue;
    }
    auto it = names.find(std::string(name));
    if (it != names.end()) {
      const auto& g = m.groups[static_cast<std::size_t>(it->second)];
      if (g.data()) out.append(g.data(), g.size());
    }
  }
  out.append(tmpl);
}

// Go's ReplaceAll: every match replaced (not an empty match right after a
// previous one), at least one character advanced per step.
std::string ReplaceAllRe(const RE2& re, std::string_view s, std::string_view repl, bool literal) {
  Subject subject(s);
  std::string out;
  std::size_t lastEnd = 0;
  for (std::size_t pos = 0; pos <= s.size();) {
    Match m;
    if (!FindAt(subject, re, pos, m)) break;
    std::size_t b = m.begin(s), e = m.end(s);
    out.append(s.substr(lastEnd, b - lastEnd));
    // Skips an empty match that touches the previous one, but lets one at the very start through,
    // where lastEnd is still 0. Replacing a* in "baaac" with "-" gives "-b-c-".
    if (e > lastEnd || b == 0) {
      if (literal) out.append(repl);
      else Expand(out, repl, re, m);
    }
    lastEnd = e;
    std::size_t w = RuneWidth(s, pos);
    if (pos + w > e) pos += w;
    else if (pos + 1 > e) pos += 1;
    else pos = e;
  }
  if (lastEnd < s.size()) out.append(s.substr(lastEnd));
  return out;
}

// No parts give a nil list that still carries its element type.
Value Strings(std::vector<std::string> parts) {
  if (parts.empty()) return Value::Nil(value::SliceOf(value::StringType()));
  return value::Conv<std::vector<std::string>>::To(std::move(parts));
}

Value FindAllStrings(const RE2& re, std::string_view s, Int n) {
  std::vector<std::string> out;
  if (n == 0) return Strings({});
  for (const Match& m : FindAll(re, s, n)) out.emplace_back(m.groups[0].data(), m.groups[0].size());
  return Strings(std::move(out));
}

Value Split(const RE2& re, std::string_view s, Int n, bool hasExpr) {
  if (n == 0) return Strings({});
  // An empty subject gives one empty string only when the expression is not empty, hence the extra
  // argument.
  if (hasExpr && s.empty()) return Strings({""});
  std::vector<std::string> out;
  std::size_t beg = 0, end = 0;
  for (const Match& m : FindAll(re, s, n)) {
    // A positive n limits the pieces: "a,b,c" split at "," with n = 2 stops here at the second
    // match, and the rest, "b,c", becomes the last piece.
    if (n > 0 && static_cast<Int>(out.size()) == n - 1) break;
    end = m.begin(s);
    // An empty match at the start adds no piece, and one at the end leaves no trailing piece,
    // since end then equals s.size(): splitting "ab" by an empty expression gives "a" and "b".
    // Splitting "a," at "," does give "a" and "".
    if (m.end(s) != 0) out.emplace_back(s.substr(beg, end - beg));
    beg = m.end(s);
  }
  if (end != s.size()) out.emplace_back(s.substr(beg));
  return value::Conv<std::vector<std::string>>::To(std::move(out));
}

// Works byte by byte; the bytes of multi-byte UTF-8 characters are never in the list, so such text
// passes unchanged.
std::string QuoteMeta(std::string_view s) {
  static const std::string_view special = "\\.+*?()|[]{}^$";
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The RE2 object lives only in c, so f must not return anything that refers to it. A compile error
// becomes an error result instead of an abort.
template <class T>
Result<T> WithRe(std::string_view expr, const std::function<T(const RE2&)>& f) {
  Compiled c = Compile(expr);
  if (!c.error.empty()) return value::Error{c.error};
  return f(*c.re);
}

}  // namespace

// Expressions are compiled anew on each call. A bad one has three outcomes: regexMatch answers
// false, the other plain functions that take an expression to match abort through MustCompile, and
// the must variants return the error to their caller.
void AddRegex(Table& m) {
  using SV = std::string_view;
  const value::FuncTypes strings{.result = value::SliceOf(value::StringType())};
  auto matches = [](const RE2& r, SV s) {
    Match mt;
    return FindAt(Subject(s), r, 0, mt);
  };
  Def(m, "regexMatch", [matches](SV re, SV s) {
    Compiled c = Compile(re);
    return c.error.empty() && matches(*c.re, s);
  });
  Def(m, "mustRegexMatch",
      [matches](SV re, SV s) { return WithRe<bool>(re, [&](const RE2& r) { return matches(r, s); }); });
  // No match and a match of empty text both give an empty string, so callers cannot tell them
  // apart.
  auto find = [](const RE2& r, SV s) {
    Match mt;
    return FindAt(Subject(s), r, 0, mt) ? std::string(mt.groups[0].data(), mt.groups[0].size()) : std::string();
  };
  Def(m, "regexFind", [find](SV re, SV s) { return find(*MustCompile(re), s); });
  Def(m, "mustRegexFind",
      [find](SV re, SV s) { return WithRe<std::string>(re, [&](const RE2& r) { return find(r, s); }); });
  Def(
      m, "regexFindAll", [](SV re, SV s, Int n) { return FindAllStrings(*MustCompile(re), s, n); }, strings);
  Def(
      m, "mustRegexFindAll",
      [](SV re, SV s, Int n) { return WithRe<Value>(re, [&](const RE2& r) { return FindAllStrings(r, s, n); }); },
      strings);
  Def(m, "regexReplaceAll", [](SV re, SV s, SV repl) { return ReplaceAllRe(*MustCompile(re), s, repl, false); });
  Def(m, "mustRegexReplaceAll", [](SV re, SV s, SV repl) {
    return WithRe<std::string>(re, [&](const RE2& r) { return ReplaceAllRe(r, s, repl, false); });
  });
  Def(m, "regexReplaceAllLiteral", [](SV re, SV s, SV repl) { return ReplaceAllRe(*MustCompile(re), s, repl, true); });
  Def(m, "mustRegexReplaceAllLiteral", [](SV re, SV s, SV repl) {
    return WithRe<std::string>(re, [&](const RE2& r) { return ReplaceAllRe(r, s, repl, true); });
  });
  Def(
      m, "regexSplit", [](SV re, SV s, Int n) { return Split(*MustCompile(re), s, n, !re.empty()); }, strings);
  Def(
      m, "mustRegexSplit",
      [](SV re, SV s, Int n) { return WithRe<Value>(re, [&](const RE2& r) { return Split(r, s, n, !re.empty()); }); },
      strings);
  Def(m, "regexQuoteMeta", [](SV s) { return QuoteMeta(s); });
}

}  // namespace quarn::catalogue
