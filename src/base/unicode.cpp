#include "base/unicode.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace quarn::base {

namespace {

utf8proc_category_t Category(char32_t r) {
  if (r > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r));
}

// utf8proc maps "ß" to U+1E9E in upper and title case, which is not a
// mapping of UnicodeData; the simple mapping leaves it alone.
constexpr char32_t kSharpS = 0xDF;

}  // namespace

bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return Category(r) == UTF8PROC_CATEGORY_LU;
}

bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return Category(r) == UTF8PROC_CATEGORY_LL;
}

bool IsTitle(char32_t r) { return Category(r) == UTF8PROC_CATEGORY_LT; }

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  auto c = Category(r);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return Category(r) == UTF8PROC_CATEGORY_ND;
}

bool IsNumber(char32_t r) {
  auto c = Category(r);
  return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}

bool IsPunct(char32_t r) {
  auto c = Category(r);
  return c >= UTF8PROC_CATEGORY_PC && c <= UTF8PROC_CATEGORY_PO;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  auto c = Category(r);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_SO;
}

bool IsGraphic(char32_t r) { return IsPrint(r) || Category(r) == UTF8PROC_CATEGORY_ZS; }

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  if (r > kMaxRune || r == kSharpS) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  if (r > kMaxRune) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToTitle(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  if (r > kMaxRune || r == kSharpS) return r;
  return static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(r)));
}

char32_t FoldRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // The Turkish dotted capital and dotless small i fold only in the
  // Turkic (full or special) foldings; simply, each is alone.
  if (r == 0x130 || r == 0x131) return r;
  // Every other class of simple folding is closed under the simple
  // mappings: upper-casing reaches its capital, lower-casing that capital
  // its common representative (the Kelvin sign and "k" both give "k", the
  // long s and "s" both give "s", final sigma and sigma both give sigma).
  return ToLower(ToUpper(r));
}

std::string UpperString(std::string_view s) { return MapRunes(s, ToUpper); }
std::string LowerString(std::string_view s) { return MapRunes(s, ToLower); }

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedRune x = DecodeRune(a), y = DecodeRune(b);
    a.remove_prefix(x.size);
    b.remove_prefix(y.size);
    if (x.r != y.r && FoldRune(x.r) != FoldRune(y.r)) return false;
  }
  return a.empty() && b.empty();
}

}  // namespace quarn::base
