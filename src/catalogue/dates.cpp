// Points in time and the date functions: Go's layout language over the
// zones of the zone reader.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/quote.h"
#include "catalogue/civil.h"
#include "catalogue/families.h"
#include "catalogue/timeval.h"
#include "catalogue/zone.h"
#include "value/func.h"

namespace quarn::catalogue {

using value::Result;
using value::Value;

namespace {

// Converts between instants and text by means of layouts written as a sample date, and registers
// the date functions built on that. NextChunk splits a layout for both Time::Format and ParseTime,
// so a new element has to be handled in both. A Time holds UTC seconds and nanoseconds plus the
// offset and abbreviation that Lookup found for that instant; code that moves the instant must
// look them up again, as Add does. Calendar fields are computed on demand by CivilFromSeconds from
// seconds with the offset already added. AddDates binds the functions, passing times around as
// values of TimeType.
constexpr int64_t kSecond = 1000000000;

// month, day and yday count from 1, wday from 0 for Sunday, so lookups by month subtract one and
// lookups by weekday do not.
struct Civil {
  int64_t year;
  int month, day, hour, minute, second, yday, wday;
};

// The civil time of seconds since 1970-01-01 00:00:00 on the same clock.
Civil CivilFromSeconds(int64_t local) {
  // Rounding down keeps secs in 0..86399 before 1970 too: -1 becomes day -1 and second 86399,
  // which is 23:59:59 on 31 December 1969.
  int64_t days = FloorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  CivilDate date = DateFromDays(days);
  // Days before each month in a common year; the leap day is added from March on. 1 March 2024
  // gives 59 + 1 + 1 = 61.
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return Civil{date.year,
               date.month,
               date.day,
               static_cast<int>(secs / 3600),
               static_cast<int>(secs / 60 % 60),
               static_cast<int>(secs % 60),
               before[date.month - 1] + date.day + (IsLeap(date.year) && date.month > 2 ? 1 : 0),
               WeekDay(days)};
}

// Reads t.unixSeconds, so the instant must be set before the call. The abbreviation is copied into
// the Time and does not depend on the zone's storage.
void Lookup(const Zone& tz, Time& t) {
  ZonePeriod p = tz.At(t.unixSeconds);
  t.offsetSeconds = p.offset;
  t.zone = std::string(p.abbr);
}

// Zero point of the monotonic readings that Time::Now records, taken once during static
// initialisation.
const std::chrono::steady_clock::time_point kMonotonicBase = std::chrono::steady_clock::now();

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The width counts digits without the sign: -5 at width 4 gives "-0005", and width 0 means no
// padding.
void AppendInt(std::string& b, int64_t x, int width) {
  bool neg = x < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // signed form.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  std::string digits = std::to_string(u);
  if (neg) b += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) b += '0';
  b += digits;
}

// The kISO8601 elements print "Z" for a zero offset where the kNum ones print digits. kFrac0 keeps
// trailing zeros of the fraction, kFrac9 drops them.
enum class Std {
  kNone,
  kLongMonth,
  kMonth,
  kNumMonth,
  kZeroMonth,
  kLongWeekDay,
  kWeekDay,
  kDay,
  kUnderDay,
  kZeroDay,
  kUnderYearDay,
  kZeroYearDay,
  kHour,
  kHour12,
  kZeroHour12,
  kMinute,
  kZeroMinute,
  kSecond,
  kZeroSecond,
  kLongYear,
  kYear,
  kPM,
  kpm,
  kTZ,
  kISO8601TZ,
  kISO8601SecondsTZ,
  kISO8601ShortTZ,
  kISO8601ColonTZ,
  kISO8601ColonSecondsTZ,
  kNumTZ,
  kNumSecondsTz,
  kNumShortTZ,
  kNumColonTZ,
  kNumColonSecondsTZ,
  kFrac0,
  kFrac9,
};

bool StartsLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
bool IsDigitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// The next layout element: the text before it, the element and its length.
struct Chunk {
  std::size_t at = 0, len = 0;
  Std std = Std::kNone;
  int digits = 0;  // fractional seconds
  char sep = '.';
};

// Finds the leftmost element. Where one spelling begins another, the longer is tested first, and
// whatever matches nothing is stepped over as literal text. When no element is left, `at` is the
// layout's size, so callers treat the whole rest as literal.
Chunk NextChunk(std::string_view l) {
  auto hit = [&](std::size_t i, std::size_t n, Std s) { return Chunk{i, n, s}; };
  for (std::size_t i = 0; i < l.size(); ++i) {
    // substr stops at the end of the layout, so a comparison near the end just fails instead of
    // reading past it.
    auto has = [&](std::string_view w) { return l.substr(i, w.size()) == w; };
    switch (l[i]) {
      case 'J':
        if (has("Jan")) {
          if (has("January")) return hit(i, 7, Std::kLongMonth);
          // A lower-case letter after the short name means an ordinary word, so "Janet" stays
          // literal text.
          if (!StartsLower(l.substr(i + 3))) return hit(i, 3, Std::kMonth);
        }
        break;
      case 'M':
        if (has("Mon")) {
          if (has("Monday")) return hit(i, 6, Std::kLongWeekDay);
          if (!StartsLower(l.substr(i + 3))) return hit(i, 3, Std::kWeekDay);
        }
        if (has("MST")) return hit(i, 3, Std::kTZ);
        break;
      case '0':
        if (i + 1 < l.size() && l[i + 1] >= '1' && l[i + 1] <= '6') {
          // Indexed by the second digit less one, from "01" for the month to "06" for the
          // two-digit year.
          static const Std zero[] = {Std::kZeroMonth,  Std::kZeroDay,    Std::kZeroHour12,
                                     Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
          return hit(i, 2, zero[l[i + 1] - '1']);
        }
        if (has("002")) return hit(i, 3, Std::kZeroYearDay);
        break;
      case '1':
        // Tested before the single digit; otherwise "15" would be read as a month followed by a
        // second.
        if (has("15")) return hit(i, 2, Std::kHour);
        return hit(i, 1, Std::kNumMonth);
      case '2':
        if (has("2006")) return hit(i, 4, Std::kLongYear);
        return hit(i, 1, Std::kDay);
      case '_':
        if (i + 1 < l.size() && l[i + 1] == '2') {
          // In "_2006" the underscore is literal and the year starts one byte later, hence i + 1.
          if (l.substr(i + 1, 4) == "2006") return hit(i + 1, 4, Std::kLongYear);
          return hit(i, 2, Std::kUnderDay);
        }
        if (has("__2")) return hit(i, 3, Std::kUnderYearDay);
        break;
      case '3':
        return hit(i, 1, Std::kHour12);
      case '4':
        return hit(i, 1, Std::kMinute);
      case '5':
        return hit(i, 1, Std::kSecond);
      case 'P':
        if (has("PM")) return hit(i, 2, Std::kPM);
        break;
      case 'p':
        if (has("pm")) return hit(i, 2, Std::kpm);
        break;
      case '-':
        // Longest match first: with "-0700" tested earlier, the last two zeros of "-070000" would
        // be left over as literal text. The "Z" forms below follow the same rule.
        if (has("-070000")) return hit(i, 7, Std::kNumSecondsTz);
        if (has("-07:00:00")) return hit(i, 9, Std::kNumColonSecondsTZ);
        if (has("-0700")) return hit(i, 5, Std::kNumTZ);
        if (has("-07:00")) return hit(i, 6, Std::kNumColonTZ);
        if (has("-07")) return hit(i, 3, Std::kNumShortTZ);
        break;
      case 'Z':
        if (has("Z070000")) return hit(i, 7, Std::kISO8601SecondsTZ);
        if (has("Z07:00:00")) return hit(i, 9, Std::kISO8601ColonSecondsTZ);
        if (has("Z0700")) return hit(i, 5, Std::kISO8601TZ);
        if (has("Z07:00")) return hit(i, 6, Std::kISO8601ColonTZ);
        if (has("Z07")) return hit(i, 3, Std::kISO8601ShortTZ);
        break;
      case '.':
      case ',':
        if (i + 1 < l.size() && (l[i + 1] == '0' || l[i + 1] == '9')) {
          char ch = l[i + 1];
          std::size_t j = i + 1;
          while (j < l.size() && l[j] == ch) ++j;
          // A run of zeros or nines is a fraction only if no other digit follows. In ".05" the 5
          // ends the run, so the scan moves on and reads "05" as the second.
          if (!IsDigitAt(l, j)) {
            Chunk c{i, j - i, ch == '0' ? Std::kFrac0 : Std::kFrac9};
            // digits leaves out the separator, while the chunk's length includes it.
            c.digits = static_cast<int>(j - (i + 1));
            c.sep = l[i];
            return c;
          }
        }
        break;
      default:
        break;
    }
  }
  return Chunk{l.size(), 0, Std::kNone};
}

// Prints sign, hours and, depending on the element, minutes and seconds. An offset of -12600 is
// -210 minutes and becomes "-0330", or "-03:30" with a colon.
void AppendZone(std::string& b, Std s, int32_t offset) {
  bool iso = s == Std::kISO8601TZ || s == Std::kISO8601SecondsTZ || s == Std::kISO8601ShortTZ ||
             s == Std::kISO8601ColonTZ || s == Std::kISO8601ColonSecondsTZ;
  if (offset == 0 && iso) {
    b += 'Z';
    return;
  }
  int zone = offset / 60;
  int abs = offset;
  if (zone < 0) {
    b += '-';
    zone = -zone;
    abs = -abs;
  } else {
    b += '+';
  }
  AppendInt(b, zone / 60, 2);
  bool colon = s == Std::kISO8601ColonTZ || s == Std::kNumColonTZ || s == Std::kISO8601ColonSecondsTZ ||
               s == Std::kNumColonSecondsTZ;
  if (colon) b += ':';
  // The short forms stop after the hours.
  if (s != Std::kNumShortTZ && s != Std::kISO8601ShortTZ) AppendInt(b, zone % 60, 2);
  if (s == Std::kISO8601SecondsTZ || s == Std::kNumSecondsTz || s == Std::kNumColonSecondsTZ ||
      s == Std::kISO8601ColonSecondsTZ) {
    if (s == Std::kNumColonSecondsTZ || s == Std::kISO8601ColonSecondsTZ) b += ':';
    AppendInt(b, abs % 60, 2);
  }
}

// Go's fmtFrac and fmtInt for Duration texts.
void FracDigits(std::string& tail, uint64_t& v, int prec) {
  // Takes prec decimal digits off the low end of v and puts them before tail without trailing
  // zeros. With v = 1500000000 and prec 9, tail "s" becomes ".5s" and v becomes 1. v is divided
  // down even when nothing is printed, so the caller is left with the whole units.
  bool print = false;
  std::string digits;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) tail = "." + digits + tail;
}

}  // namespace

// An unknown zone returns false and leaves out as it was. On success out is rebuilt from scratch,
// so a monotonic reading it held is gone; an empty zone name is recorded as "UTC".
bool Time::InZone(int64_t unixSeconds, int32_t nanos, std::string_view zone, Time& out) {
  const Zone* tz = FindZone(zone);
  if (tz == nullptr) return false;
  out = Time{};
  out.unixSeconds = unixSeconds;
  out.nanos = nanos;
  out.location = zone.empty() ? "UTC" : std::string(zone);
  Lookup(*tz, out);
  return true;
}

Time Time::Local(int64_t unixSeconds, int32_t nanos) {
  Time t;
  InZone(unixSeconds, nanos, "Local", t);
  return t;
}

Time Time::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // FloorDiv keeps the nanoseconds in 0..999999999 even if the clock stands before 1970.
  Time t = Local(FloorDiv(ns, kSecond), static_cast<int32_t>(ns - FloorDiv(ns, kSecond) * kSecond));
  t.hasMonotonic = true;
  // Kept beside the wall clock reading; Add moves it along and String prints it after "m=".
  t.monotonicNanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - kMonotonicBase).count();
  return t;
}

Time Time::In(std::string_view zone) const {
  Time t;
  // An unknown zone falls back to UTC instead of failing, which is how the date functions treat a
  // zone name they cannot find.
  if (!InZone(unixSeconds, nanos, zone, t)) InZone(unixSeconds, nanos, "UTC", t);
  return t;
}

// Moves the instant by d nanoseconds. A Time without a location, as ParseTime makes for a foreign
// offset, keeps its offset and abbreviation.
Time Time::Add(int64_t d) const {
  Time t = *this;
  // d % kSecond has the sign of d, so total may be negative and the carry must round down.
  // 200000000 and -500000000 give -300000000, which carries -1 second and leaves 700000000.
  int64_t total = static_cast<int64_t>(t.nanos) + d % kSecond;
  t.unixSeconds += d / kSecond + FloorDiv(total, kSecond);
  t.nanos = static_cast<int32_t>(total - FloorDiv(total, kSecond) * kSecond);
  if (t.hasMonotonic) t.monotonicNanos += d;
  // The zone's offset and abbreviation may differ at the new instant.
  if (const Zone* tz = location.empty() ? nullptr : FindZone(location)) Lookup(*tz, t);
  return t;
}

int64_t Time::Unix() const { return unixSeconds; }

std::string Time::Format(std::string_view layout) const {
  // Adding the offset first makes the UTC split yield the fields of the zone's own clock.
  Civil c = CivilFromSeconds(unixSeconds + offsetSeconds);
  std::string b;
  while (!layout.empty()) {
    Chunk ch = NextChunk(layout);
    b.append(layout.substr(0, ch.at));
    // The trailing literal text has been appended just above, so nothing is lost by stopping here.
    if (ch.std == Std::kNone) break;
    layout.remove_prefix(ch.at + ch.len);
    switch (ch.std) {
      case Std::kYear:
        // The second remainder keeps years before 0 in range: -1 gives 99.
        AppendInt(b, ((c.year % 100) + 100) % 100, 2);
        break;
      case Std::kLongYear:
        AppendInt(b, c.year, 4);
        break;
      case Std::kMonth:
        b.append(kMonths[c.month - 1], 3);
        break;
      case Std::kLongMonth:
        b += kMonths[c.month - 1];
        break;
      case Std::kNumMonth:
        AppendInt(b, c.month, 0);
        break;
      case Std::kZeroMonth:
        AppendInt(b, c.month, 2);
        break;
      case Std::kWeekDay:
        b.append(kDays[c.wday], 3);
        break;
      case Std::kLongWeekDay:
        b += kDays[c.wday];
        break;
      case Std::kDay:
        AppendInt(b, c.day, 0);
        break;
      case Std::kUnderDay:
        if (c.day < 10) b += ' ';
        AppendInt(b, c.day, 0);
        break;
      case Std::kZeroDay:
        AppendInt(b, c.day, 2);
        break;
      case Std::kUnderYearDay:
        // Pads with spaces to three columns: day 7 gets two, day 42 gets one.
        if (c.yday < 100) b += c.yday < 10 ? "  " : " ";
        AppendInt(b, c.yday, 0);
        break;
      case Std::kZeroYearDay:
        AppendInt(b, c.yday, 3);
        break;
      case Std::kHour:
        AppendInt(b, c.hour, 2);
        break;
      case Std::kHour12:
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        AppendInt(b, c.hour % 12 == 0 ? 12 : c.hour % 12, 0);
        break;
      case Std::kZeroHour12:
        AppendInt(b, c.hour % 12 == 0 ? 12 : c.hour % 12, 2);
        break;
      case Std::kMinute:
        AppendInt(b, c.minute, 0);
        break;
      case Std::kZeroMinute:
        AppendInt(b, c.minute, 2);
        break;
      case Std::kSecond:
        AppendInt(b, c.second, 0);
        break;
      case Std::kZeroSecond:
        AppendInt(b, c.second, 2);
        break;
      case Std::kPM:
        b += c.hour >= 12 ? "PM" : "AM";
        break;
      case Std::kpm:
        b += c.hour >= 12 ? "pm" : "am";
        break;
      case Std::kTZ:
        // Without an abbreviation the offset is printed as sign, hours and minutes, such as
        // "-0330" for -12600 seconds.
        if (!zone.empty()) {
          b += zone;
        } else {
          int z = offsetSeconds / 60;
          if (z < 0) {
            b += '-';
            z = -z;
          } else {
            b += '+';
          }
          AppendInt(b, z / 60, 2);
          AppendInt(b, z % 60, 2);
        }
        break;
      case Std::kFrac0:
      case Std::kFrac9: {
        std::string digits = std::to_string(nanos);
        // Leading zeros restore the place value before the cut: 5000000 ns becomes "005000000",
        // and three digits of it are "005". Digits beyond the wanted count are cut, not rounded.
        digits.insert(0, 9 - digits.size(), '0');
        digits.resize(static_cast<std::size_t>(ch.digits));
        if (ch.std == Std::kFrac9) {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          // When a kFrac9 fraction is all zeros, the separator is left out as well.
          if (digits.empty()) break;
        }
        b += ch.sep;
        b += digits;
        break;
      }
      // What remains at this point are the numeric and ISO 8601 zone elements.
      default:
        AppendZone(b, ch.std, offsetSeconds);
        break;
    }
  }
  return b;
}

std::string Time::String() const {
  // The run of nines trims trailing zeros, so a whole second shows no fraction at all.
  std::string s = Format("2006-01-02 15:04:05.999999999 -0700 MST");
  if (hasMonotonic) {
    int64_t m = monotonicNanos;
    char sign = '+';
    if (m < 0) {
      sign = '-';
      m = -m;
    }
    std::string frac = std::to_string(m % kSecond);
    // The fraction keeps its nine digits here, so 1500000000 reads "m=+1.500000000".
    frac.insert(0, 9 - frac.size(), '0');
    s += " m=";
    s += sign;
    s += std::to_string(m / kSecond) + "." + frac;
  }
  return s;
}

std::string DurationText(int64_t d) {
  // The magnitude is held unsigned so that the smallest int64_t can be negated; the sign is put
  // back at the end.
  uint64_t u = static_cast<uint64_t>(d);
  bool neg = d < 0;
  if (neg) u = 0 - u;
  std::string out;
  if (u < static_cast<uint64_t>(kSecond)) {
    if (u == 0) return "0s";
    std::string unit;
    int prec;
    // Below one second the unit follows the size: 1500 gets three decimals in microseconds and
    // reads as 1.5.
    if (u < 1000) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000) {
      prec = 3;
      // The UTF-8 bytes of the micro sign; ParseDuration accepts them again.
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string tail = unit;
    FracDigits(tail, u, prec);
    out = std::to_string(u) + tail;
  } else {
    std::string tail = "s";
    // The nine fraction digits go into the tail and u becomes whole seconds. 3661500000000 gives
    // "1.5s" first, then "1m1.5s", then "1h1m1.5s".
    FracDigits(tail, u, 9);
    out = std::to_string(u % 60) + tail;
    u /= 60;
    // Minutes and hours appear once they are reached, but the smaller units stay even when zero:
    // an hour reads "1h0m0s".
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

// Reads an optional sign and then one or more numbers, each with a unit, and adds them up. result
// is written only when the whole text is valid, so callers can keep or set a fallback.
bool ParseDuration(std::string_view s, int64_t& result) {
  std::string_view orig = s;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit, with or without a sign before it.
  if (s == "0") {
    result = 0;
    return true;
  }
  if (s.empty()) return false;
  long double total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::string_view whole = s.substr(0, i);
    std::string_view frac;
    if (i < s.size() && s[i] == '.') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      frac = s.substr(i + 1, j - i - 1);
      i = j;
    }
    // One side of the point may be missing, as in "1.h" or ".5h", but not both.
    if (whole.empty() && frac.empty()) return false;
    // The unit runs up to the next digit or point, so "1h30m" splits before the 3.
    std::size_t u = i;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    std::string_view unit = s.substr(i, u - i);
    // Nanoseconds per unit. Microseconds may be spelled with "us", the micro sign or the Greek
    // letter mu.
    long double scale;
    if (unit == "ns") scale = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") scale = 1e3L;
    else if (unit == "ms") scale = 1e6L;
    else if (unit == "s") scale = 1e9L;
    else if (unit == "m") scale = 60e9L;
    else if (unit == "h") scale = 3600e9L;
    else return false;
    long double v = 0;
    for (char c : whole) v = v * 10 + (c - '0');
    long double f = 0, p = 1;
    for (char c : frac) {
      p /= 10;
      f += (c - '0') * p;
    }
    total += (v + f) * scale;
    // Checked after each term and before the cast below, because converting an out-of-range
    // floating value to int64_t is undefined. The sign comes last, so the same bound holds for
    // negative durations.
    if (total > 9223372036854775807.0L) return false;
    s.remove_prefix(u);
  }
  (void)orig;
  // The cast drops any part of a nanosecond, so "0.5ns" gives 0.
  result = static_cast<int64_t>(neg ? -total : total);
  return true;
}

namespace {

bool Match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    // Setting this bit turns an ASCII capital into its small letter. The range check below refuses
    // other pairs that differ in the same bit, such as '@' and '`'.
    x = static_cast<char>(x | 0x20);
    y = static_cast<char>(y | 0x20);
    if (x != y || x < 'a' || x > 'z') return false;
  }
  return true;
}

// The first name of `names` that `value` starts with (ASCII case folded).
bool LookupName(const char* const* names, int n, std::size_t len, std::string_view& value, int& index) {
  for (int i = 0; i < n; ++i) {
    std::string_view name = names[i];
    // A nonzero len compares just the first len letters, which gives "Jan" from "January". value
    // moves forward only on a match.
    if (len) name = name.substr(0, len);
    if (value.size() >= name.size() && Match(value.substr(0, name.size()), name)) {
      index = i;
      value.remove_prefix(name.size());
      return true;
    }
  }
  return false;
}

// Reads up to maxDigits digits, or exactly that many when fixed is set. On failure both s and out
// stay as they were, which lets ParseTime quote the unread text. Without fixed, "123" yields 12
// and leaves "3".
bool GetNum(std::string_view& s, bool fixed, int& out, int maxDigits = 2) {
  int n = 0;
  while (n < maxDigits && IsDigitAt(s, static_cast<std::size_t>(n))) ++n;
  if (n == 0 || (fixed && n != maxDigits)) return false;
  out = 0;
  for (int i = 0; i < n; ++i) out = out * 10 + (s[static_cast<std::size_t>(i)] - '0');
  s.remove_prefix(static_cast<std::size_t>(n));
  return true;
}

// Consumes the layout's literal text from value. Spaces are matched as runs, so one space in the
// layout accepts several in the input; other characters must match exactly.
bool Skip(std::string_view& value, std::string_view prefix) {
  auto cutspace = [](std::string_view s) {
    while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
    return s;
  };
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      // At the end of the input the spaces may be missing; before any other character at least one
      // is required.
      if (!value.empty() && value[0] != ' ') return false;
      prefix = cutspace(prefix);
      value = cutspace(value);
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// Nanoseconds from ".ddd" (the first `n` bytes of value, at most 10 used).
bool Nanos(std::string_view value, std::size_t n, int32_t& ns) {
  if (value.empty() || (value[0] != '.' && value[0] != ',')) return false;
  // The separator and nine digits; later digits are below a nanosecond and are ignored.
  if (n > 10) n = 10;
  int64_t v = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!IsDigitAt(value, i)) return false;
    v = v * 10 + (value[i] - '0');
  }
  // Scales up to nine digits: ".25" has n = 3, so 25 is multiplied by ten seven times and gives
  // 250000000.
  for (std::size_t i = n; i < 10; ++i) v *= 10;
  ns = static_cast<int32_t>(v);
  return true;
}

// The length of a signed hour offset ("+05", "-3") at the start, or 0.
std::size_t SignedOffsetLen(std::string_view v) {
  if (v.empty() || (v[0] != '+' && v[0] != '-')) return 0;
  std::size_t j = 1;
  int x = 0;
  while (IsDigitAt(v, j) && x <= 23) x = x * 10 + (v[j++] - '0');
  if (j == 1 || x > 23) return 0;
  return j;
}

// The length of a time zone abbreviation at the start of value, or 0.
std::size_t TimeZoneLen(std::string_view value) {
  if (value.size() < 3) return 0;
  // These two contain small letters, which the capital-letter scan below would stop at.
  if (value.size() >= 4 && (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST")) return 4;
  // An hour offset belongs to the name, so "GMT+3" has length 5.
  if (value.substr(0, 3) == "GMT") return 3 + SignedOffsetLen(value.substr(3));
  if (value[0] == '+' || value[0] == '-') return SignedOffsetLen(value);
  // Counting up to six tells a run of six or more capitals, which is refused, from a valid
  // five-letter name.
  std::size_t n = 0;
  while (n < 6 && n < value.size() && value[n] >= 'A' && value[n] <= 'Z') ++n;
  switch (n) {
    case 3:
      return 3;
    case 4:
      // Four-letter names must end in T, with "WITA" as the exception; otherwise any four capitals
      // would pass as a zone.
      return (value[3] == 'T' || value.substr(0, 4) == "WITA") ? 4 : 0;
    case 5:
      return value[4] == 'T' ? 5 : 0;
    default:
      return 0;
  }
}

std::string ParseErrorText(std::string_view layout, std::string_view value, std::string_view elem,
                           std::string_view rest, std::string_view message) {
  // A given message stands in for the layout and element part and brings its own leading colon.
  if (!message.empty()) return "parsing time " + base::Quote(value) + std::string(message);
  return "parsing time " + base::Quote(value) + " as " + base::Quote(layout) + ": cannot parse " + base::Quote(rest) +
         " as " + base::Quote(elem);
}

}  // namespace

// Walks layout and input side by side, gathering fields, then checks the date and settles the
// zone. UTC comes first, then a numeric offset, then an abbreviation, and with none of them the
// civil time is taken as local. out is not written when the text is rejected; error then tells
// where it stopped.
bool ParseTime(std::string_view layout, std::string_view input, Time& out, std::string& error) {
  // Kept whole for the error texts, because layout and value shrink as they are read.
  const std::string_view alayout = layout, avalue = input;
  std::string_view value = input;
  bool amSet = false, pmSet = false, haveUTC = false;
  int64_t year = 0;
  // -1 marks a date field as not given, which the checks after the loop need in order to tell a
  // default from a conflict. Time fields just default to zero.
  int month = -1, day = -1, yday = -1, hour = 0, minute = 0, second = 0;
  int32_t nsec = 0;
  int zoneOffset = -1;
  bool haveOffset = false;
  std::string zoneName;
  while (true) {
    Chunk ch = NextChunk(layout);
    std::string_view prefix = layout.substr(0, ch.at);
    std::string_view elem = layout.substr(ch.at, ch.len);
    if (!Skip(value, prefix)) {
      error = ParseErrorText(alayout, avalue, prefix, value, "");
      return false;
    }
    if (ch.std == Std::kNone) {
      // The layout is used up, so anything left in the input is an error.
      if (!value.empty()) {
        error = ParseErrorText(alayout, avalue, "", value, ": extra text: " + base::Quote(value));
        return false;
      }
      break;
    }
    layout.remove_prefix(ch.at + ch.len);
    bool ok = true;
    // A name set here marks a value that was read but lies out of range; it is tested before ok
    // after the switch and gives the more exact message.
    std::string range;
    switch (ch.std) {
      case Std::kYear: {
        // Failures past this point report the text after the consumed part.
        if (value.size() < 2) {
          ok = false;
          break;
        }
        std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        int y;
        ok = GetNum(p, true, y);
        // Two-digit years pivot at 69: 69 means 1969 and 68 means 2068.
        year = y >= 69 ? 1900 + y : 2000 + y;
        break;
      }
      case Std::kLongYear: {
        // The first character is checked before anything is consumed, so the error quotes the text
        // from the start of the year.
        if (value.size() < 4 || !IsDigitAt(value, 0)) {
          ok = false;
          break;
        }
        std::string_view p = value.substr(0, 4);
        value.remove_prefix(4);
        for (std::size_t i = 0; ok && i < 4; ++i) ok = IsDigitAt(p, i);
        if (ok) year = std::stoll(std::string(p));
        break;
      }
      case Std::kMonth:
      case Std::kLongMonth:
        ok = LookupName(kMonths, 12, ch.std == Std::kMonth ? 3 : 0, value, month);
        // LookupName counts from 0, months here from 1. After a failed lookup the value does not
        // matter, since ok ends the parse.
        ++month;
        break;
      case Std::kNumMonth:
      case Std::kZeroMonth:
        ok = GetNum(value, ch.std == Std::kZeroMonth, month);
        if (ok && (month <= 0 || month > 12)) range = "month";
        break;
      case Std::kWeekDay:
      case Std::kLongWeekDay: {
        // The weekday has to be a valid name but is not compared with the date.
        int ignored;
        ok = LookupName(kDays, 7, ch.std == Std::kWeekDay ? 3 : 0, value, ignored);
        break;
      }
      case Std::kDay:
      case Std::kUnderDay:
      case Std::kZeroDay:
        // Accepts the space that Format writes before a one-digit day.
        if (ch.std == Std::kUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = GetNum(value, ch.std == Std::kZeroDay, day);
        break;
      case Std::kUnderYearDay:
      case Std::kZeroYearDay:
        // Up to two spaces, the padding Format uses for days of the year below 100.
        for (int i = 0; i < 2; ++i)
          if (ch.std == Std::kUnderYearDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = GetNum(value, ch.std == Std::kZeroYearDay, yday, 3);
        break;
      case Std::kHour:
        ok = GetNum(value, false, hour);
        if (hour < 0 || hour >= 24) range = "hour";
        break;
      case Std::kHour12:
      case Std::kZeroHour12:
        ok = GetNum(value, ch.std == Std::kZeroHour12, hour);
        // 0 to 12 are accepted here; the meaning of 12 depends on AM or PM, which may come later
        // in the layout, so it is settled after the loop.
        if (hour < 0 || hour > 12) range = "hour";
        break;
      case Std::kMinute:
      case Std::kZeroMinute:
        ok = GetNum(value, ch.std == Std::kZeroMinute, minute);
        if (minute < 0 || minute >= 60) range = "minute";
        break;
      case Std::kSecond:
      case Std::kZeroSecond:
        ok = GetNum(value, ch.std == Std::kZeroSecond, second);
        if (!ok) break;
        if (second < 0 || second >= 60) {
          range = "second";
          break;
        }
        // A fraction in the input that the layout does not spell out.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigitAt(value, 1)) {
          // Looks ahead without consuming: if the layout has its own fraction element next, the
          // digits are left for it. Otherwise "45.123" under "05" still sets nsec to 123000000.
          Std next = NextChunk(layout).std;
          if (next == Std::kFrac0 || next == Std::kFrac9) break;
          std::size_t n = 2;
          while (IsDigitAt(value, n)) ++n;
          ok = Nanos(value, n, nsec);
          value.remove_prefix(n);
        }
        break;
      case Std::kPM:
      case Std::kpm: {
        ok = value.size() >= 2;
        if (!ok) break;
        std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        bool upper = ch.std == Std::kPM;
        // The input must use the letter case of the layout's element, so "PM" in the layout
        // refuses "pm".
        if (p == (upper ? "PM" : "pm")) pmSet = true;
        else if (p == (upper ? "AM" : "am")) amSet = true;
        else ok = false;
        break;
      }
      case Std::kTZ: {
        // Handled apart from other names because it fixes the instant without asking the local
        // zone.
        if (value.size() >= 3 && value.substr(0, 3) == "UTC") {
          haveUTC = true;
          value.remove_prefix(3);
          break;
        }
        std::size_t n = TimeZoneLen(value);
        ok = n > 0;
        if (ok) {
          zoneName = std::string(value.substr(0, n));
          value.remove_prefix(n);
        }
        break;
      }
      case Std::kFrac0: {
        // The separator and exactly as many digits as the layout shows.
        std::size_t n = 1 + static_cast<std::size_t>(ch.digits);
        if (value.size() < n) {
          ok = false;
          break;
        }
        ok = Nanos(value, n, nsec);
        value.remove_prefix(n);
        break;
      }
      case Std::kFrac9: {
        // A kFrac9 fraction is optional: without one nsec stays zero and parsing goes on with the
        // same text.
        if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !IsDigitAt(value, 1)) break;
        std::size_t i = 0;
        while (IsDigitAt(value, i + 1)) ++i;
        ok = Nanos(value, 1 + i, nsec);
        value.remove_prefix(1 + i);
        break;
      }
      default: {  // numeric and ISO 8601 zones
        bool iso = ch.std == Std::kISO8601TZ || ch.std == Std::kISO8601ShortTZ || ch.std == Std::kISO8601ColonTZ;
        // A lone "Z" stands for the whole offset in these three elements.
        if (iso && !value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          haveUTC = true;
          break;
        }
        // The defaults let one conversion below serve the shapes that carry no minutes or seconds.
        std::string_view sign, hh, mm = "00", ss = "00";
        auto need = [&](std::size_t n) { return value.size() >= n; };
        if (ch.std == Std::kISO8601ColonTZ || ch.std == Std::kNumColonTZ) {
          ok = need(6) && value[3] == ':';
          if (ok) sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), value.remove_prefix(6);
        } else if (ch.std == Std::kNumShortTZ || ch.std == Std::kISO8601ShortTZ) {
          ok = need(3);
          if (ok) sign = value.substr(0, 1), hh = value.substr(1, 2), value.remove_prefix(3);
        } else if (ch.std == Std::kISO8601ColonSecondsTZ || ch.std == Std::kNumColonSecondsTZ) {
          ok = need(9) && value[3] == ':' && value[6] == ':';
          if (ok)
            sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), ss = value.substr(7, 2),
            value.remove_prefix(9);
        } else if (ch.std == Std::kISO8601SecondsTZ || ch.std == Std::kNumSecondsTz) {
          ok = need(7);
          if (ok)
            sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), ss = value.substr(5, 2),
            value.remove_prefix(7);
        } else {
          ok = need(5);
          if (ok) sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), value.remove_prefix(5);
        }
        if (!ok) break;
        int h = 0, mi = 0, s = 0;
        ok = GetNum(hh, true, h) && GetNum(mm, true, mi) && GetNum(ss, true, s);
        // "+0530" gives (5 * 60 + 30) * 60 = 19800 seconds; the sign is applied below.
        zoneOffset = (h * 60 + mi) * 60 + s;
        haveOffset = true;
        if (sign == "-") zoneOffset = -zoneOffset;
        else if (sign != "+") ok = false;
        break;
      }
    }
    if (!range.empty()) {
      error = ParseErrorText(alayout, avalue, elem, value, ": " + range + " out of range");
      return false;
    }
    if (!ok) {
      error = ParseErrorText(alayout, avalue, elem, value, "");
      return false;
    }
  }
  // 12 PM stays 12 and 12 AM becomes 0; with neither marker the hour is kept as read.
  if (pmSet && hour < 12) hour += 12;
  else if (amSet && hour == 12) hour = 0;
  if (yday >= 0) {
    int m = 0, d = 0;
    if (IsLeap(year)) {
      // In a leap year day 60 is 29 February, which the common-year table cannot express, so it is
      // set directly. Later days move down by one, and day 366 becomes 365.
      if (yday == 31 + 29) m = 2, d = 29;
      else if (yday > 31 + 29) --yday;
    }
    if (yday < 1 || yday > 365) {
      error = ParseErrorText(alayout, avalue, "", value, ": day-of-year out of range");
      return false;
    }
    if (m == 0) {
      static const int before[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
      // Dividing by 31 gives the right month or the one before it, and the next line corrects
      // that. In a common year day 60 first gives month 2; before[2] is 59, so it becomes month 3
      // and day 1.
      m = (yday - 1) / 31 + 1;
      if (before[m] < yday) ++m;
      d = yday - before[m - 1];
    }
    // A month or day given next to the day of the year must agree with it.
    if (month >= 0 && month != m) {
      error = ParseErrorText(alayout, avalue, "", value, ": day-of-year does not match month");
      return false;
    }
    month = m;
    if (day >= 0 && day != d) {
      error = ParseErrorText(alayout, avalue, "", value, ": day-of-year does not match day");
      return false;
    }
    day = d;
  } else {
    // Parts that were not given become 1 January, and the year stays 0, so a layout with just a
    // time yields a date in year 0.
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  // DaysIn indexes by month, which is 1..12 here: each path that sets it has been checked or
  // defaulted above.
  if (day < 1 || day > DaysIn(month, year)) {
    error = ParseErrorText(alayout, avalue, "", value, ": day out of range");
    return false;
  }
  // Seconds as if the clock ran on UTC; subtracting a zone's offset from it gives the true
  // instant.
  int64_t civil = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  if (haveUTC) return Time::InZone(civil, nsec, "UTC", out);
  Time local;
  if (haveOffset || !zoneName.empty()) {
    int32_t offset = haveOffset ? zoneOffset : 0;
    if (haveOffset) {
      // Tries the local zone first. If it has this very offset at that instant, and the name fits
      // when there is one, the result stays a local time and follows that zone's later changes in
      // Add.
      Time::InZone(civil - offset, nsec, "Local", local);
      if (local.offsetSeconds == offset && (zoneName.empty() || local.zone == zoneName)) {
        out = local;
        return true;
      }
    } else if (LocalZone().AbbrOffset(zoneName, civil, offset)) {
      // The local zone knows the abbreviation and has filled in its offset, so the result is a
      // local time too.
      return Time::InZone(civil - offset, nsec, "Local", out);
    } else if (zoneName.size() > 3 && zoneName.starts_with("GMT")) {
      // atoi reads the sign as well, so "GMT+3" gives 10800.
      offset = std::atoi(zoneName.c_str() + 3) * 3600;
    }
    // A zone that is not the local one: the offset it names (a name alone
    // keeps the civil time read as UTC).
    out = Time{};
    out.unixSeconds = haveOffset ? civil - offset : civil;
    out.nanos = nsec;
    out.offsetSeconds = offset;
    out.zone = zoneName;
    // The empty location marks a fixed offset, which Add then leaves alone.
    out.location.clear();
    return true;
  }
  // Local civil time to an instant.
  return Time::InZone(LocalZone().FromCivil(civil), nsec, "Local", out);
}

// Built once, on the first call. The static gives one address for the type, which the type
// comparisons in this code rely on.
const value::Type* TimeType() {
  static const value::Type* t = [] {
    using B = value::RecordBuilder<Time>;
    B b("time.Time");
    // Taken before Build so that UTC and Local can name their own type as the result; calling
    // TimeType() here would re-enter the static while it is being initialised.
    const value::Type* self = b.type();
    b.Method("String", [](const Time& t) { return t.String(); })
        .Method("Format", [](const Time& t, std::string_view layout) { return t.Format(layout); })
        .Method("Unix", [](const Time& t) -> value::Int64 { return t.Unix(); })
        .Method("UnixNano",
                [](const Time& t) -> value::Int64 {
                  // Unsigned arithmetic lets instants too far away for 64-bit nanoseconds wrap
                  // instead of overflowing a signed value.
                  return static_cast<int64_t>(static_cast<uint64_t>(t.unixSeconds) * 1000000000ULL +
                                              static_cast<uint64_t>(t.nanos));
                })
        .Method("Year",
                [](const Time& t) { return static_cast<Int>(CivilFromSeconds(t.unixSeconds + t.offsetSeconds).year); })
        .Method("YearDay", [](const Time& t) { return CivilFromSeconds(t.unixSeconds + t.offsetSeconds).yday; })
        .Method("Day", [](const Time& t) { return CivilFromSeconds(t.unixSeconds + t.offsetSeconds).day; })
        .Method("Hour", [](const Time& t) { return CivilFromSeconds(t.unixSeconds + t.offsetSeconds).hour; })
        .Method("Minute", [](const Time& t) { return CivilFromSeconds(t.unixSeconds + t.offsetSeconds).minute; })
        .Method("Second", [](const Time& t) { return CivilFromSeconds(t.unixSeconds + t.offsetSeconds).second; })
        .Method("Nanosecond", [](const Time& t) { return static_cast<int>(t.nanos); })
        .Method("IsZero", [](const Time& t) { return t.IsZero(); })
        .Method("UTC", [](const Time& t) { return TimeValue(t.In("UTC")); }, {.result = self})
        .Method("Local", [](const Time& t) { return TimeValue(t.In("Local")); }, {.result = self})
        .Json([](const Value& v, std::string& out, std::string&) {
          const Time* t = static_cast<const Time*>(v.HostPtr());
          out += '"';
          // This layout produces digits and punctuation that need no escaping, so the text goes
          // between the quotes as it is. UTC is written as "Z".
          out += t->Format("2006-01-02T15:04:05.999999999Z07:00");
          out += '"';
          return true;
        });
    return b.Build();
  }();
  return t;
}

Value TimeValue(Time t) { return value::RecordBuilder<Time>::Own(TimeType(), std::move(t)); }

namespace {

// A point in time given as a time, a reference to one, or Unix seconds as
// an int, int32 or int64; anything else means now.
Time TimeArg(const Value& v) {
  if (v.type() == TimeType()) return *static_cast<const Time*>(v.HostPtr());
  // A nil reference is not followed; it falls through to the current time.
  if (v.kind() == value::Kind::Pointer && v.type()->elem() == TimeType() && !v.IsNil())
    return *static_cast<const Time*>(v.HostPtr());
  if (v.type() == value::IntType() || v.type() == value::Int32Type() || v.type() == value::Int64Type())
    return Time::Local(v.AsInt());
  return Time::Now();
}

std::string InZoneFormat(std::string_view layout, const Value& date, std::string_view zone) {
  return TimeArg(date).In(zone).Format(layout);
}

// Stricter than TimeArg: integers and references are refused with an Abort instead of being
// converted or replaced by the current time.
Time NeedTime(const Value& v) {
  if (v.type() == TimeType()) return *static_cast<const Time*>(v.HostPtr());
  throw value::Abort("wrong type for value; expected time.Time");
}

// Uses the wall clock readings of both times, not the monotonic ones; the result is positive for a
// time in the past.
int64_t Since(const Time& t) {
  Time now = Time::Now();
  return (now.unixSeconds - t.unixSeconds) * kSecond + (now.nanos - t.nanos);
}

// Go's Duration.Round(time.Second): halves away from zero.
int64_t RoundSecond(int64_t d) {
  // The remainder has the sign of d and is made positive for negative durations. For -1500000000
  // it is 500000000, twice that is not below a second, and the result is -2000000000.
  int64_t r = d % kSecond;
  if (d < 0) {
    r = -r;
    return r + r < kSecond ? d + r : d - (kSecond - r);
  }
  return r + r < kSecond ? d - r : d + (kSecond - r);
}

}  // namespace

void AddDates(Table& m) {
  // The time type is built when a signature first needs it.
  const value::FuncTypes timeResult{.result = &TimeType};
  const value::FuncTypes timeParam2{.params = {nullptr, &TimeType}, .result = &TimeType};
  Def(
      m, "now", [] { return TimeValue(Time::Now()); }, timeResult);
  Def(m, "date", [](std::string_view layout, const Value& d) { return InZoneFormat(layout, d, "Local"); });
  auto inZone = [](std::string_view layout, const Value& d, std::string_view zone) {
    return InZoneFormat(layout, d, zone);
  };
  Def(m, "dateInZone", inZone);
  Def(m, "date_in_zone", inZone);
  Def(m, "htmlDate", [](const Value& d) { return InZoneFormat("2006-01-02", d, "Local"); });
  Def(m, "htmlDateInZone", [](const Value& d, std::string_view zone) { return InZoneFormat("2006-01-02", d, zone); });
  auto modify = [](std::string_view dur, const Value& d) {
    Time t = NeedTime(d);
    int64_t n;
    // An unreadable duration returns the time unchanged; mustModify below reports it as an error
    // instead.
    if (!ParseDuration(dur, n)) return TimeValue(t);
    return TimeValue(t.Add(n));
  };
  Def(m, "dateModify", modify, timeParam2);
  Def(m, "date_modify", modify, timeParam2);
  auto mustModify = [](std::string_view dur, const Value& d) -> Result<Value> {
    Time t = NeedTime(d);
    int64_t n;
    if (!ParseDuration(dur, n)) return value::Error{"time: invalid duration " + base::Quote(dur)};
    return TimeValue(t.Add(n));
  };
  Def(m, "mustDateModify", mustModify, timeParam2);
  Def(m, "must_date_modify", mustModify, timeParam2);
  Def(m, "ago", [](const Value& d) {
    // Narrower than TimeArg: other types, an int32 or a reference to a time among them, count as
    // now and give "0s".
    Time t = (d.type() == TimeType() || d.type() == value::IntType() || d.type() == value::Int64Type()) ? TimeArg(d)
                                                                                                        : Time::Now();
    return DurationText(RoundSecond(Since(t)));
  });
  Def(m, "duration", [](const Value& sec) {
    int64_t n = value::ToInt64(sec);
    // Multiplied unsigned so that a huge count of seconds wraps instead of overflowing a signed
    // value.
    return DurationText(static_cast<int64_t>(static_cast<uint64_t>(n) * static_cast<uint64_t>(kSecond)));
  });
  Def(m, "durationRound", [](const Value& v) {
    int64_t d = 0;
    if (v.kind() == value::Kind::String) {
      // Text that is not a duration counts as zero and ends up as "0s".
      if (!ParseDuration(v.AsString(), d)) d = 0;
    } else if (v.IsValid() && v.type() == value::BasicType(v.kind()) && value::IsSignedKind(v.kind())) {
      d = v.AsInt();  // a count of nanoseconds, of any integer kind
    } else if (v.IsValid() && v.type() == value::BasicType(v.kind()) && value::IsUnsignedKind(v.kind())) {
      d = static_cast<int64_t>(v.AsUint());
    } else if (v.type() == TimeType()) {
      // A time stands for its age, measured from now.
      d = Since(*static_cast<const Time*>(v.HostPtr()));
    }
    // Only the magnitude is shown, so past and future durations of equal length read alike.
    uint64_t u = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    const uint64_t second = kSecond, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
    // Nominal lengths, not calendar ones: 30 days to a month and 365 to a year.
    const uint64_t month = 30 * day, year = 365 * day;
    // Tries the largest unit first and drops the remainder, so 47 hours read "1d". The comparisons
    // are strict: exactly one day still reads "24h".
    if (u > year) return std::to_string(u / year) + "y";
    if (u > month) return std::to_string(u / month) + "mo";
    if (u > day) return std::to_string(u / day) + "d";
    if (u > hour) return std::to_string(u / hour) + "h";
    if (u > minute) return std::to_string(u / minute) + "m";
    if (u > second) return std::to_string(u / second) + "s";
    return std::string("0s");
  });
  Def(
      m, "toDate",
      [](std::string_view layout, std::string_view s) {
        Time t;
        std::string error;
        // Text that does not parse yields a default Time and the error is dropped; mustToDate
        // returns the error.
        if (!ParseTime(layout, s, t, error)) t = Time{};
        return TimeValue(t);
      },
      timeResult);
  Def(
      m, "mustToDate",
      [](std::string_view layout, std::string_view s) -> Result<Value> {
        Time t;
        std::string error;
        if (!ParseTime(layout, s, t, error)) return value::Error{error};
        return TimeValue(t);
      },
      timeResult);
  // Goes through NeedTime, so a value that is not a time aborts rather than counting as now.
  Def(m, "unixEpoch", [](const Value& d) { return std::to_string(NeedTime(d).Unix()); }, {.params = {&TimeType}});
}

}  // namespace quarn::catalogue
