// The zone reader: TZif files (RFC 8536), the POSIX TZ rule of their
// footer, the zone database's names and the local zone.
#include "catalogue/zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "catalogue/civil.h"

namespace quarn::catalogue {

namespace {

constexpr int64_t kDay = 86400;

// --- POSIX TZ strings ---

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool Number(std::string_view& s, int max, int& out) {
  std::size_t n = 0;
  int v = 0;
  while (n < s.size() && IsDigit(s[n])) {
    v = v * 10 + (s[n] - '0');
    if (v > max) return false;
    ++n;
  }
  if (n == 0) return false;
  s.remove_prefix(n);
  out = v;
  return true;
}

// An abbreviation: letters, or anything but '>' between '<' and '>'.
bool Abbr(std::string_view& s, std::string& out) {
  std::size_t n = 0;
  if (!s.empty() && s[0] == '<') {
    n = s.find('>');
    if (n == std::string_view::npos || n < 2) return false;
    out = std::string(s.substr(1, n - 1));
    s.remove_prefix(n + 1);
    return true;
  }
  while (n < s.size() && IsAlpha(s[n])) ++n;
  if (n < 3) return false;
  out = std::string(s.substr(0, n));
  s.remove_prefix(n);
  return true;
}

// [+-]hh[:mm[:ss]], hours up to 167 (the rule times of TZif version 3).
bool Clock(std::string_view& s, int32_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int h = 0, m = 0, sec = 0;
  if (!Number(s, 167, h)) return false;
  if (!s.empty() && s[0] == ':') {
    s.remove_prefix(1);
    if (!Number(s, 59, m)) return false;
    if (!s.empty() && s[0] == ':') {
      s.remove_prefix(1);
      if (!Number(s, 59, sec)) return false;
    }
  }
  out = (h * 60 + m) * 60 + sec;
  if (neg) out = -out;
  return true;
}

bool RuleDate(std::string_view& s, ZoneRule::Date& d) {
  if (s.empty()) return false;
  if (s[0] == 'J') {
    s.remove_prefix(1);
    d.kind = ZoneRule::Date::kJulian;
    if (!Number(s, 365, d.day) || d.day < 1) return false;
  } else if (s[0] == 'M') {
    s.remove_prefix(1);
    d.kind = ZoneRule::Date::kMonthWeekDay;
    if (!Number(s, 12, d.month) || d.month < 1 || s.empty() || s[0] != '.') return false;
    s.remove_prefix(1);
    if (!Number(s, 5, d.week) || d.week < 1 || s.empty() || s[0] != '.') return false;
    s.remove_prefix(1);
    if (!Number(s, 6, d.day)) return false;
  } else {
    d.kind = ZoneRule::Date::kDayOfYear;
    if (!Number(s, 365, d.day)) return false;
  }
  d.time = 7200;
  if (!s.empty() && s[0] == '/') {
    s.remove_prefix(1);
    if (!Clock(s, d.time)) return false;
  }
  return true;
}

// Days from January 1 of `year` to the rule's date.
int64_t DayOfYear(const ZoneRule::Date& d, int64_t year) {
  switch (d.kind) {
    case ZoneRule::Date::kJulian:  // February 29 is never counted
      return d.day - 1 + (IsLeap(year) && d.day >= 60 ? 1 : 0);
    case ZoneRule::Date::kDayOfYear:
      return d.day;
    case ZoneRule::Date::kMonthWeekDay:
      break;
  }
  int64_t first = DaysFromCivil(year, d.month, 1);
  int day = 1 + (d.day - WeekDay(first) + 7) % 7 + 7 * (d.week - 1);
  while (day > DaysIn(d.month, year)) day -= 7;  // week 5 is the last one
  return first + day - 1 - DaysFromCivil(year, 1, 1);
}

// --- TZif files ---

struct Reader {
  std::string_view data;
  bool ok = true;

  std::string_view Take(std::size_t n) {
    if (!ok || data.size() < n) {
      ok = false;
      return {};
    }
    std::string_view s = data.substr(0, n);
    data.remove_prefix(n);
    return s;
  }
  int64_t Int(std::size_t width) {
    std::string_view s = Take(width);
    if (!ok) return 0;
    uint64_t v = 0;
    for (char c : s) v = v << 8 | static_cast<unsigned char>(c);
    // Sign-extend the 32-bit fields.
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
  }
};

struct Header {
  char version = 0;
  int64_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
};

bool ReadHeader(Reader& r, Header& h) {
  std::string_view magic = r.Take(4);
  if (!r.ok || magic != "TZif") return false;
  std::string_view version = r.Take(1);
  h.version = r.ok ? version[0] : 0;
  r.Take(15);
  h.isut = r.Int(4);
  h.isstd = r.Int(4);
  h.leap = r.Int(4);
  h.time = r.Int(4);
  h.type = r.Int(4);
  h.chars = r.Int(4);
  if (!r.ok || (h.version != 0 && (h.version < '2' || h.version > '4'))) return false;
  const int64_t limit = 1 << 24;
  for (int64_t n : {h.isut, h.isstd, h.leap, h.time, h.type, h.chars})
    if (n < 0 || n > limit) return false;
  return h.type >= 1 && h.type <= 256;
}

// The size of a data block whose times are `width` bytes wide.
std::size_t BlockSize(const Header& h, std::size_t width) {
  return static_cast<std::size_t>(h.time * (static_cast<int64_t>(width) + 1) + h.type * 6 + h.chars +
                                  h.leap * (static_cast<int64_t>(width) + 4) + h.isstd + h.isut);
}

// --- Loading ---

constexpr off_t kMaxFile = 10 << 20;

// The bytes of a regular file; false when it cannot be read. Opened
// without blocking, so that a FIFO among the names does not hang the run.
bool ReadFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFile;
  out.clear();
  char buf[8192];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
    ok = out.size() <= static_cast<std::size_t>(kMaxFile);
  }
  close(fd);
  return ok;
}

// Zones read so far, by path (and failures, up to a bound, so that a
// template asking for an unknown zone in a loop does not open a file each
// time); entries are never removed.
class ZoneCache {
 public:
  const Zone* Get(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = zones_.find(path);
    if (it != zones_.end()) return it->second.get();
    std::string data;
    std::unique_ptr<Zone> zone;
    if (ReadFile(path, data)) zone = Zone::FromTzif(data);
    if (zone == nullptr && failures_ >= kMaxFailures) return nullptr;
    if (zone == nullptr) ++failures_;
    return zones_.emplace(path, std::move(zone)).first->second.get();
  }

 private:
  static constexpr int kMaxFailures = 1024;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Zone>, std::less<>> zones_;
  int failures_ = 0;
};

ZoneCache& Cache() {
  static ZoneCache* cache = new ZoneCache;  // outlives every thread that renders
  return *cache;
}

std::string DatabasePath(std::string_view name) {
  const char* dir = std::getenv("TZDIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
  path += '/';
  path += name;
  return path;
}

// A name inside the database: relative, no ".." element, no NUL.
bool SafeZoneName(std::string_view zone) {
  if (zone[0] == '/' || zone[0] == '\\' || zone.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    auto slash = zone.find('/', start);
    if (zone.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..")
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

bool ZoneRule::Parse(std::string_view s, ZoneRule& out) {
  ZoneRule r;
  int32_t west = 0;
  if (!Abbr(s, r.stdAbbr) || !Clock(s, west)) return false;
  r.stdOffset = -west;
  if (s.empty()) {
    out = std::move(r);
    return true;
  }
  r.hasDst = true;
  if (!Abbr(s, r.dstAbbr)) return false;
  r.dstOffset = r.stdOffset + 3600;
  if (!s.empty() && s[0] != ',') {
    if (!Clock(s, west)) return false;
    r.dstOffset = -west;
  }
  if (s.empty()) {
    // No dates: the United States' rules.
    r.start = Date{Date::kMonthWeekDay, 0, 2, 3, 7200};
    r.end = Date{Date::kMonthWeekDay, 0, 1, 11, 7200};
  } else {
    if (s[0] != ',') return false;
    s.remove_prefix(1);
    if (!RuleDate(s, r.start) || s.empty() || s[0] != ',') return false;
    s.remove_prefix(1);
    if (!RuleDate(s, r.end) || !s.empty()) return false;
  }
  out = std::move(r);
  return true;
}

ZonePeriod ZoneRule::At(int64_t unix) const {
  if (!hasDst) return ZonePeriod{stdOffset, stdAbbr, false};
  // The transitions of the years around the instant, in order; the last one
  // at or before it says which time holds.
  struct Change {
    int64_t when;
    bool dst;
  };
  Change changes[6];
  int64_t year = DateFromDays(FloorDiv(unix, kDay)).year;
  for (int i = 0; i < 3; ++i) {
    int64_t y = year - 1 + i;
    int64_t jan1 = DaysFromCivil(y, 1, 1);
    changes[2 * i] = {(jan1 + DayOfYear(start, y)) * kDay + start.time - stdOffset, true};
    changes[2 * i + 1] = {(jan1 + DayOfYear(end, y)) * kDay + end.time - dstOffset, false};
  }
  std::stable_sort(std::begin(changes), std::end(changes),
                   [](const Change& a, const Change& b) { return a.when < b.when; });
  // Before 1970, Go measures the time of day of an instant from the day
  // after; so its answer there is the rule's a day earlier.
  int64_t probe = unix < 0 && unix % kDay != 0 ? unix - kDay : unix;
  ZonePeriod p;
  int last = -1;
  for (int i = 0; i < 6 && changes[i].when <= probe; ++i) last = i;
  // Before the first change of the three years: the time the last one left.
  p.dst = last >= 0 ? changes[last].dst : !changes[0].dst;
  if (last >= 0) p.start = changes[last].when;
  if (last + 1 < 6) p.end = changes[last + 1].when;
  p.offset = p.dst ? dstOffset : stdOffset;
  p.abbr = p.dst ? std::string_view(dstAbbr) : std::string_view(stdAbbr);
  return p;
}

std::unique_ptr<Zone> Zone::FromTzif(std::string_view data) {
  Reader r{data};
  Header h;
  if (!ReadHeader(r, h)) return nullptr;
  std::size_t width = 4;
  if (h.version != 0) {
    // Skip the 32-bit data for the 64-bit data and the footer after it.
    r.Take(BlockSize(h, 4));
    if (!ReadHeader(r, h)) return nullptr;
    width = 8;
  }
  auto zone = std::make_unique<Zone>();
  for (int64_t i = 0; i < h.time; ++i) zone->when_.push_back(r.Int(width));
  for (int64_t i = 0; i < h.time; ++i) {
    int64_t k = r.Int(1) & 0xff;
    if (k >= h.type) return nullptr;
    zone->kind_.push_back(static_cast<uint8_t>(k));
  }
  struct Raw {
    int32_t offset;
    bool dst;
    int64_t abbr;
  };
  std::vector<Raw> raw;
  for (int64_t i = 0; i < h.type; ++i) {
    int32_t offset = static_cast<int32_t>(r.Int(4));
    int64_t dst = r.Int(1) & 0xff;
    int64_t abbr = r.Int(1) & 0xff;
    if (dst > 1 || abbr >= h.chars) return nullptr;
    raw.push_back({offset, dst == 1, abbr});
  }
  std::string_view chars = r.Take(static_cast<std::size_t>(h.chars));
  // Leap seconds are not applied, nor are the standard/wall and UT/local
  // indicators needed.
  r.Take(static_cast<std::size_t>(h.leap * (static_cast<int64_t>(width) + 4) + h.isstd + h.isut));
  if (!r.ok) return nullptr;
  for (const Raw& t : raw) {
    std::string_view a = chars.substr(static_cast<std::size_t>(t.abbr));
    zone->types_.push_back({t.offset, t.dst, std::string(a.substr(0, a.find('\0')))});
  }
  // The footer: a TZ string between newlines. One that does not parse is
  // ignored: the last transition's type then holds for ever.
  if (width == 8 && r.data.size() >= 2 && r.data[0] == '\n') {
    std::string_view footer = r.data.substr(1);
    auto nl = footer.find('\n');
    if (nl != std::string_view::npos && nl > 0) zone->hasRule_ = ZoneRule::Parse(footer.substr(0, nl), zone->rule_);
  }
  zone->first_ = zone->FirstType();
  return zone;
}

// The type before the first transition, as Go chooses it: the first type
// when no transition uses it; else, when the first transition is to
// daylight time, the nearest standard type listed before that one; else
// the first standard type; else the first type.
std::size_t Zone::FirstType() const {
  if (std::find(kind_.begin(), kind_.end(), 0) == kind_.end()) return 0;
  if (!kind_.empty() && types_[kind_[0]].dst) {
    for (std::size_t i = kind_[0]; i-- > 0;)
      if (!types_[i].dst) return i;
  }
  for (std::size_t i = 0; i < types_.size(); ++i)
    if (!types_[i].dst) return i;
  return 0;
}

std::unique_ptr<Zone> Zone::Fixed(int32_t offset, std::string abbr) {
  auto zone = std::make_unique<Zone>();
  zone->types_.push_back({offset, false, std::move(abbr)});
  return zone;
}

ZonePeriod Zone::At(int64_t unix) const {
  auto next = std::upper_bound(when_.begin(), when_.end(), unix);
  // After the last transition the rule holds, with the period the rule
  // gives (which may begin before that transition: civil times near it
  // then resolve as in Go).
  if (next == when_.end() && hasRule_) return rule_.At(unix);
  const Type& t = types_[next == when_.begin() ? first_ : kind_[static_cast<std::size_t>(next - when_.begin() - 1)]];
  ZonePeriod p{t.offset, t.abbr, t.dst};
  if (next != when_.begin()) p.start = *(next - 1);
  if (next != when_.end()) p.end = *next;
  return p;
}

int64_t Zone::FromCivil(int64_t civil) const {
  // The offset at the civil time read as UTC is a first guess; when the
  // instant it gives lies outside that offset's period, the offset at that
  // instant is taken instead. A zero first guess is kept as it is.
  ZonePeriod guess = At(civil);
  if (guess.offset == 0) return civil;
  int64_t unix = civil - guess.offset;
  if (unix >= guess.start && unix < guess.end) return unix;
  return civil - At(unix).offset;
}

bool Zone::AbbrOffset(std::string_view abbr, int64_t civil, int32_t& offset) const {
  for (const Type& t : types_) {
    if (t.abbr != abbr) continue;
    ZonePeriod p = At(civil - t.offset);
    if (p.abbr == abbr) {
      offset = p.offset;
      return true;
    }
  }
  for (const Type& t : types_) {
    if (t.abbr == abbr) {
      offset = t.offset;
      return true;
    }
  }
  return false;
}

const Zone& UtcZone() {
  static const Zone* utc = Zone::Fixed(0, "UTC").release();
  return *utc;
}

const Zone* FindZone(std::string_view name) {
  if (name.empty() || name == "UTC") return &UtcZone();
  if (name == "Local") return &LocalZone();
  if (!SafeZoneName(name)) return nullptr;
  return Cache().Get(DatabasePath(name));
}

const Zone& LocalZone() {
  const char* tz = std::getenv("TZ");
  std::string_view name = tz == nullptr ? ":localtime" : tz;
  if (!name.empty() && name[0] == ':') name.remove_prefix(1);
  std::string path;
  if (name == "localtime") {
    const char* file = std::getenv("LOCALTIME");
    path = file != nullptr ? file : "/etc/localtime";
  } else if (name.empty() || name == "UTC") {
    return UtcZone();
  } else if (name[0] == '/') {
    path = name;
  } else {
    path = DatabasePath(name);
  }
  const Zone* zone = Cache().Get(path);
  return zone != nullptr ? *zone : UtcZone();
}

}  // namespace quarn::catalogue
