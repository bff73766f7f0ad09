// Semantic versions: parsing (a leading lower-case "v" and missing minor or patch
// accepted), precedence, and constraint expressions.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Result;
using value::Value;

namespace {

// `original` keeps the text as it was given, while String() rebuilds a full form: "v1.2" keeps
// "v1.2" as its original and prints as "1.2.0". `pre` and `meta` are stored without their leading
// "-" and "+", and an empty string means the part is absent.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, meta, original;

  std::string String() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!meta.empty()) s += "+" + meta;
    return s;
  }
};

// Empty input is not a number, which is how ParseParts rejects the middle segment of "1..2".
bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsIdent(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Pieces between dots must be non-empty, so "rc.1" passes while "", "a..b" and "a." fail; a
// trailing dot leaves an empty rest that the next round rejects.
bool ValidIdents(std::string_view s) {
  while (true) {
    auto dot = s.find('.');
    if (!IsIdent(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// A number part: digits, or (when wild is allowed) "x", "X", "*".
struct Part {
  // Tells an unwritten segment from a written zero: `n` is 0 for the patch of both "1.2" and
  // "1.2.0", but as constraints the first covers every 1.2 patch and the second just one.
  bool present = false;
  bool wild = false;
  uint64_t n = 0;
};

// Returns an empty string on success and the error text otherwise. Unwritten segments are left
// untouched, so `parts` must arrive freshly initialised; `pre` and `meta` may already be filled
// when a later check fails.
std::string ParseParts(std::string_view s, Part parts[3], std::string& pre, std::string& meta, bool allowWild) {
  static const std::string kInvalid = "Invalid Semantic Version";
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);  // lower case only, as version tools read it
  // Metadata comes off before the search for "-", because it may contain hyphens itself:
  // "1.0.0+build-5" has no prerelease.
  auto plus = s.find('+');
  if (plus != std::string_view::npos) {
    meta = std::string(s.substr(plus + 1));
    s = s.substr(0, plus);
    if (!ValidIdents(meta)) return "invalid metadata string";
  }
  // The first hyphen starts the prerelease and later ones belong to it, so "1.0.0-rc-1" has the
  // prerelease "rc-1".
  auto dash = s.find('-');
  if (dash != std::string_view::npos) {
    pre = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
    if (!ValidIdents(pre)) return "invalid prerelease string";
    std::string_view p = pre;
    while (true) {
      auto dot = p.find('.');
      std::string_view id = p.substr(0, dot);
      // "0" passes, "01" does not, and "0a" passes because it is not all digits. ComparePre
      // depends on this when it ranks numeric identifiers by their length.
      if (IsDigits(id) && id.size() > 1 && id[0] == '0') return "version segment starts with 0";
      if (dot == std::string_view::npos) break;
      p.remove_prefix(dot + 1);
    }
  }
  for (int i = 0; i < 3; ++i) {
    // Running out of text is an error for the first segment alone; "1" and "1.2" stop here with
    // the remaining segments not present.
    if (s.empty()) {
      if (i == 0) return kInvalid;
      break;
    }
    auto dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (allowWild && (part == "x" || part == "X" || part == "*")) {
      parts[i].present = parts[i].wild = true;
    } else {
      if (!IsDigits(part)) return kInvalid;
      if (part.size() > 20) return "Error parsing version segment: value out of range";
      unsigned long long v = std::stoull(std::string(part));
      parts[i].present = true;
      parts[i].n = v;
    }
    if (dot == std::string_view::npos) {
      s = {};
    } else {
      s.remove_prefix(dot + 1);
      if (i == 2 || s.empty()) return kInvalid;
    }
  }
  return {};
}

Result<Version> ParseVersion(std::string_view text) {
  Part parts[3];
  Version v;
  std::string err = ParseParts(text, parts, v.pre, v.meta, false);
  if (!err.empty()) return value::Error{err};
  v.major = parts[0].n;
  v.minor = parts[1].n;
  v.patch = parts[2].n;
  v.original = std::string(text);
  return v;
}

int ComparePre(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  // An empty prerelease means the release itself, which ranks above its prereleases: 1.0.0 is
  // greater than 1.0.0-rc.1.
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  while (true) {
    auto da = a.find('.'), db = b.find('.');
    std::string_view x = a.substr(0, da), y = b.substr(0, db);
    bool nx = IsDigits(x), ny = IsDigits(y);
    int c = 0;
    if (nx && ny) {
      // Without leading zeros, the longer number is the larger one and equal lengths compare as
      // text. "9" against "10" gives -1 by length, and identifiers too long for any integer type
      // still compare correctly.
      c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y) < 0 ? -1 : x.compare(y) > 0;
    } else if (nx != ny) {
      // A numeric identifier ranks below one with letters or hyphens, so 1.0.0-1 comes before
      // 1.0.0-alpha.
      c = nx ? -1 : 1;
    } else {
      c = x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
    }
    if (c != 0) return c;
    // All identifiers so far were equal, so the side that runs out first ranks lower: "alpha"
    // comes before "alpha.1".
    if (da == std::string_view::npos || db == std::string_view::npos) {
      if (da == db) return 0;
      return da == std::string_view::npos ? -1 : 1;
    }
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

// Metadata takes no part, so 1.0.0+a and 1.0.0+b compare equal. The fields are compared rather
// than subtracted because an unsigned difference would wrap.
int Compare(const Version& a, const Version& b) {
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  return ComparePre(a.pre, b.pre);
}

// One comparison of a constraint expression.
struct Term {
  std::string op;
  Part parts[3];
  std::string pre;

  // The lowest version the written version covers (wildcards as 0).
  Version Low() const {
    Version v;
    v.major = parts[0].wild ? 0 : parts[0].n;
    v.minor = parts[1].present && !parts[1].wild ? parts[1].n : 0;
    v.patch = parts[2].present && !parts[2].wild ? parts[2].n : 0;
    v.pre = pre;
    return v;
  }
  // The first version above what the written version covers, or none when
  // it covers everything.
  bool High(Version& v) const {
    if (!parts[0].present || parts[0].wild) return false;
    v = Version{};
    if (!parts[1].present || parts[1].wild) {
      v.major = parts[0].n + 1;
    } else if (!parts[2].present || parts[2].wild) {
      v.major = parts[0].n;
      v.minor = parts[1].n + 1;
    } else {
      v.major = parts[0].n;
      v.minor = parts[1].n;
      v.patch = parts[2].n + 1;
      v.pre = "";
      if (!pre.empty()) return false;  // exact prerelease: handled by Low == v
    }
    return true;
  }
  bool Exact() const { return parts[2].present && !parts[2].wild && parts[1].present && !parts[1].wild; }

  bool Check(const Version& v) const {
    // A prerelease version can satisfy only a term that names a prerelease itself: 1.2.3-rc.1
    // fails ">=1.0.0" but passes ">=1.0.0-0". This runs before the operator is looked at, so it
    // applies to "!=" as well.
    if (!v.pre.empty() && pre.empty()) return false;
    Version lo = Low(), hi;
    bool hasHi = High(hi);
    auto inRange = [&] {
      if (Exact()) return Compare(v, lo) == 0;
      // A partial version stands for a half-open range: "1.2" matches from 1.2.0 up to but not
      // including 1.3.0, and "*" has no upper end.
      return Compare(v, lo) >= 0 && (!hasHi || Compare(v, hi) < 0);
    };
    if (op.empty() || op == "=") return inRange();
    if (op == "!=") return !inRange();
    // For a partial version, "greater" means above everything it covers: ">1.2" starts at 1.3.0,
    // not 1.2.1. Without an upper end nothing can be greater.
    if (op == ">") return Exact() ? Compare(v, lo) > 0 : hasHi && Compare(v, hi) >= 0;
    if (op == ">=" || op == "=>") return Compare(v, lo) >= 0;
    if (op == "<") return Compare(v, lo) < 0;
    // "<=1.2" includes all of 1.2, so 1.2.9 passes and 1.3.0 does not.
    if (op == "<=" || op == "=<") return Exact() ? Compare(v, lo) <= 0 : (!hasHi || Compare(v, hi) < 0);
    if (op == "~" || op == "~>") {
      Version top;
      // The bound moves up at the minor if one was written, else at the major: "~1.2.3" ends
      // before 1.3.0 and "~1" before 2.0.0.
      top.major = lo.major + (parts[1].present && !parts[1].wild ? 0 : 1);
      top.minor = parts[1].present && !parts[1].wild ? lo.minor + 1 : 0;
      return Compare(v, lo) >= 0 && Compare(v, top) < 0;
    }
    if (op == "^") {
      Version top;
      // The leftmost non-zero segment must stay the same: "^1.2.3" ends before 2.0.0, "^0.2.3"
      // before 0.3.0 and "^0.0.3" before 0.0.4. Where that segment is not written, the last
      // written one is raised: "^0.0" ends before 0.1.0.
      if (lo.major > 0 || !parts[1].present || parts[1].wild) {
        top.major = lo.major + 1;
      } else if (lo.minor > 0 || !parts[2].present || parts[2].wild) {
        top.minor = lo.minor + 1;
      } else {
        top.patch = lo.patch + 1;
      }
      return Compare(v, lo) >= 0 && Compare(v, top) < 0;
    }
    return false;
  }
};

using Group = std::vector<Term>;

// Groups are alternatives separated by "||", and the terms inside a group must all hold. Any
// malformed piece fails the whole expression, with the full text quoted in the error.
Result<std::vector<Group>> ParseConstraint(std::string_view text) {
  std::vector<Group> groups;
  std::string_view rest = text;
  auto bad = [&] { return value::Error{"improper constraint: " + std::string(text)}; };
  while (true) {
    auto bar = rest.find("||");
    std::string_view g = rest.substr(0, bar);
    // Tokens: operators and versions, separated by blanks and commas.
    std::vector<std::string> toks;
    std::size_t i = 0;
    while (i < g.size()) {
      char c = g[i];
      if (c == ' ' || c == '\t' || c == ',') {
        ++i;
        continue;
      }
      std::size_t j = i;
      // Operator characters are taken as one run, so ">=1.2" splits without a blank, while a run
      // such as ">=~" becomes a single token that the operator list rejects. A version runs on to
      // the next blank or comma.
      if (std::string_view("=!<>~^").find(c) != std::string_view::npos) {
        while (j < g.size() && std::string_view("=!<>~^").find(g[j]) != std::string_view::npos) ++j;
      } else {
        while (j < g.size() && g[j] != ' ' && g[j] != '\t' && g[j] != ',') ++j;
      }
      toks.emplace_back(g.substr(i, j - i));
      i = j;
    }
    Group group;
    for (std::size_t k = 0; k < toks.size(); ++k) {
      Term t;
      static const std::vector<std::string> ops = {"=", "!=", ">", "<", ">=", "=>", "<=", "=<", "~", "~>", "^"};
      bool isOp = std::string_view("=!<>~^").find(toks[k][0]) != std::string_view::npos;
      if (isOp) {
        // An operator needs a token after it; that check is what makes the index valid after
        // `k++`.
        if (std::find(ops.begin(), ops.end(), toks[k]) == ops.end() || k + 1 >= toks.size()) return bad();
        t.op = toks[k++];
      }
      std::string meta;
      if (!ParseParts(toks[k], t.parts, t.pre, meta, true).empty()) return bad();
      // A hyphen range: "A - B".
      if (t.op.empty() && k + 2 < toks.size() && toks[k + 1] == "-") {
        Term hi;
        if (!ParseParts(toks[k + 2], hi.parts, hi.pre, meta, true).empty()) return bad();
        t.op = ">=";
        hi.op = "<=";
        group.push_back(t);
        group.push_back(hi);
        k += 2;
        continue;
      }
      group.push_back(t);
    }
    // Rejects an empty expression as well as an empty side of "||", such as "1.2 ||".
    if (group.empty()) return bad();
    groups.push_back(std::move(group));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 2);
  }
  return groups;
}

const value::Type* VersionType() {
  static const value::Type* t = [] {
    value::RecordBuilder<Version> b("semver.Version");
    // The pointer type is needed before Build(), since the comparison methods name it as their own
    // parameter type.
    const value::Type* ptr = value::PointerTo(b.type());
    auto other = [](const Value& v) -> const Version& {
      // The argument may be a nil pointer, which has to abort before the dereference below.
      if (v.IsNil()) throw value::Abort(value::kNilDereference);
      return *static_cast<const Version*>(v.HostPtr());
    };
    const value::FuncTypes one{.params = {ptr}};
    b.PointerMethod("Major", [](const Version& v) -> uint64_t { return v.major; })
        .PointerMethod("Minor", [](const Version& v) -> uint64_t { return v.minor; })
        .PointerMethod("Patch", [](const Version& v) -> uint64_t { return v.patch; })
        .PointerMethod("Prerelease", [](const Version& v) { return v.pre; })
        .PointerMethod("Metadata", [](const Version& v) { return v.meta; })
        .PointerMethod("Original", [](const Version& v) { return v.original; })
        .PointerMethod("String", [](const Version& v) { return v.String(); })
        .PointerMethod(
            "Compare", [other](const Version& v, const Value& o) { return Compare(v, other(o)); }, one)
        .PointerMethod(
            "LessThan", [other](const Version& v, const Value& o) { return Compare(v, other(o)) < 0; }, one)
        .PointerMethod(
            "GreaterThan", [other](const Version& v, const Value& o) { return Compare(v, other(o)) > 0; }, one)
        .PointerMethod(
            "Equal", [other](const Version& v, const Value& o) { return Compare(v, other(o)) == 0; }, one);
    return b.Build();
  }();
  return t;
}

const value::Type* VersionPointer() { return value::PointerTo(VersionType()); }

}  // namespace

void AddSemver(Table& m) {
  Def(m, "semver",
      [](std::string_view s) -> Result<Value> {
        Result<Version> v = ParseVersion(s);
        if (!v.ok()) return value::Error{v.error()};
        return value::RecordBuilder<Version>::OwnPointer(VersionType(), std::move(v.value()));
      },
      {.result = &VersionPointer});
  Def(m, "semverCompare", [](std::string_view constraint, std::string_view version) -> Result<bool> {
    // The constraint is parsed first, so its error is the one reported when both arguments are
    // bad.
    auto groups = ParseConstraint(constraint);
    if (!groups.ok()) return value::Error{groups.error()};
    Result<Version> v = ParseVersion(version);
    if (!v.ok()) return value::Error{v.error()};
    for (const Group& g : groups.value()) {
      bool all = true;
      for (const Term& t : g) all = all && t.Check(v.value());
      if (all) return true;
    }
    return false;
  });
}

}  // namespace quarn::catalogue
