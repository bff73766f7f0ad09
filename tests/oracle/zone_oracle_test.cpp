// Differential test of the zone reader (catalogue/zone) against Go's time
// package (tests/oracle/gozone): the offset and abbreviation at instants,
// and civil times turned into instants (gaps and overlaps included), over
// zones of the database, crafted TZif files, zone names, and the local
// zone as TZ makes it. The instants asked about are weekly ones over years
// that matter (before the first transition, the last transitions, the
// footer's rule far in the future) and every transition of those years,
// found by bisection, with the seconds and civil times around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/tempdir.h"
#include "catalogue/civil.h"
#include "catalogue/zone.h"
#include "support/cases.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace cat = quarn::catalogue;
using Env = std::optional<std::string>;  // a TZ value, or unset

// Writes questions as text lines, has a Go program and the zone code answer the same lines, and
// compares the answers by position. Questions places its instants with the help of our own zone,
// so a transition that our reader misses is probed only by the weekly instants. Compare sends the
// whole text to one run of the Go program, then answers line by line through a `load` callback
// that turns a zone name into a zone, or null for an unknown one. The test groups differ mainly in
// where the zone comes from: the database, TZ, or bytes built by Tzif.
constexpr int64_t kDay = 86400;

// The questions for both sides, one a line, in the oracle's syntax.
class Questions {
 public:
  void At(const std::string& zone, int64_t unix) { text_ << "at " << zone << ' ' << unix << '\n'; }
  // `civil` is a wall clock reading counted in seconds as if the clock showed UTC, not an instant.
  // Rounding down keeps the time of day positive before 1970: -1 gives day -1 and second 86399,
  // written as 1969 12 31 23 59 59.
  void Civil(const std::string& zone, int64_t civil) {
    int64_t days = cat::FloorDiv(civil, kDay), secs = civil - days * kDay;
    cat::CivilDate d = cat::DateFromDays(days);
    text_ << "civil " << zone << ' ' << d.year << ' ' << d.month << ' ' << d.day << ' ' << secs / 3600 << ' '
          << secs / 60 % 60 << ' ' << secs % 60 << '\n';
  }
  // Weekly instants over each year, and each transition of those years
  // (as `zone` has them) with the instants and civil times around it.
  void Points(const std::string& name, const cat::Zone& zone, std::initializer_list<int64_t> years) {
    // Two instants count as equal when offset and abbreviation agree; a change of anything else is
    // not seen as a transition.
    auto same = [&](int64_t a, int64_t b) {
      cat::ZonePeriod p = zone.At(a), q = zone.At(b);
      return p.offset == q.offset && p.abbr == q.abbr;
    };
    for (int64_t year : years) {
      int64_t jan1 = cat::DaysFromCivil(year, 1, 1) * kDay;
      // The 53 steps run from day 0 to day 364 of the year, at 03:25:45 UTC.
      for (int w = 0; w < 53; ++w) At(name, jan1 + w * 7 * kDay + 12345);
      // 366 days cover a leap year; in a common year the last step looks at 1 January of the next
      // one. Two changes within a day that cancel out are not noticed, since only the ends of the
      // day are compared.
      for (int64_t day = 0; day < 366; ++day) {
        int64_t lo = jan1 + day * kDay, hi = lo + kDay;
        if (same(lo, hi)) continue;
        // lo keeps the period from the start of the day and hi has a different one. The loop ends
        // with hi as the first second after the change and lo as the second before it, after about
        // 17 halvings.
        while (hi - lo > 1) {
          int64_t mid = lo + (hi - lo) / 2;
          (same(lo, mid) ? lo : hi) = mid;
        }
        for (int64_t t : {hi - 1, hi, hi + 1}) At(name, t);
        // The transition is put on the clock with the old and the new offset, so both edges of a
        // gap or overlap are probed. For 2000-03-26 01:00 UTC in Berlin these are 02:00 and 03:00,
        // and -1800 from the latter asks for 02:30, which the clocks skipped.
        for (int32_t offset : {zone.At(lo).offset, zone.At(hi).offset})
          for (int64_t d : {-3600, -1800, -1, 0, 1, 1799, 1800, 3600}) Civil(name, hi + offset + d);
      }
    }
  }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The newline at the end of the text adds no empty line, so the number of lines equals the
  // number of questions.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Go's answers, with TZ as `tz` says.
std::vector<std::string> GoAnswers(const std::string& questions, const Env& tz) {
  quarn::base::TempDir dir;
  // EXPECT is used because ASSERT needs a function that returns void. After a failed run the lines
  // are still returned, and Compare checks their number.
  EXPECT_FALSE(dir.Create().has_value());
  quarn::test::ChildOptions options{.dir = dir.path(), .input = questions, .env = {{"TZ", tz}, {"TZDIR", {}}}};
  quarn::test::ChildResult r = quarn::test::RunProgram({QUARN_GOZONE}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  return Lines(r.out);
}

// Our answer to one question; `load` gives the zone of a name.
template <class Load>
std::string OurAnswer(const std::string& question, Load load) {
  std::istringstream in(question);
  std::string kind, name;
  in >> kind >> name;
  const cat::Zone* zone = load(name);
  // The word must match the oracle's own for a zone it does not find.
  if (zone == nullptr) return "unknown";
  std::ostringstream out;
  int64_t unix = 0;
  if (kind == "at") {
    in >> unix;
  } else {
    int64_t y, mo, d, h, mi, s;
    in >> y >> mo >> d >> h >> mi >> s;
    unix = zone->FromCivil(cat::DaysFromCivil(y, static_cast<int>(mo), static_cast<int>(d)) * kDay + h * 3600 +
                           mi * 60 + s);
    // A civil question is answered with the instant, abbreviation and offset, an "at" question
    // with the last two only. The period is looked up at the computed instant, so it also shows
    // which side of a transition was chosen.
    out << unix << ' ';
  }
  cat::ZonePeriod p = zone->At(unix);
  out << p.abbr << ' ' << p.offset;
  return out.str();
}

// Compares both sides on every question; reports the first differences.
template <class Load>
void Compare(const Questions& questions, const Env& tz, Load load) {
  std::vector<std::string> asked = Lines(questions.Text());
  // `tz` reaches the Go program only. A caller whose `load` depends on TZ must set it in this
  // process too.
  std::vector<std::string> go = GoAnswers(questions.Text(), tz);
  // The loop indexes `go` by question, so the counts must agree. A failure here leaves Compare but
  // not the test that called it.
  ASSERT_EQ(go.size(), asked.size());
  int failures = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    std::string ours = OurAnswer(asked[i], load);
    if (ours != go[i] && ++failures <= 10) ADD_FAILURE() << asked[i] << ": ours " << ours << ", Go's " << go[i];
  }
  EXPECT_EQ(failures, 0) << "of " << asked.size() << " questions";
}

struct NamedCase {
  const char* name;
  const char* zone;
};
// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

const NamedCase kNamed[] = {
    {"new_york", "America/New_York"},
    {"berlin", "Europe/Berlin"},
    {"london_zero_offset_in_winter", "Europe/London"},
    {"dublin_negative_dst", "Europe/Dublin"},
    {"nuuk_negative_rule_time", "America/Nuuk"},
    {"godthab_old_name", "America/Godthab"},
    {"casablanca_listed_transitions", "Africa/Casablanca"},
    {"tehran_half_hour_no_dst_now", "Asia/Tehran"},
    {"lord_howe_half_hour_dst", "Australia/Lord_Howe"},
    {"chatham_quarter_hours", "Pacific/Chatham"},
    {"sydney_southern", "Australia/Sydney"},
    {"santiago_southern_hour_24", "America/Santiago"},
    {"sao_paulo_dst_abolished", "America/Sao_Paulo"},
    {"gaza_hour_50", "Asia/Gaza"},
    {"cairo_hour_24_and_0", "Africa/Cairo"},
    {"troll_two_hour_dst", "Antarctica/Troll"},
    {"kathmandu_fixed_0545", "Asia/Kathmandu"},
    {"etc_gmt_plus_5", "Etc/GMT+5"},
    {"etc_gmt_minus_14", "Etc/GMT-14"},
    {"utc", "UTC"},
    {"etc_utc_file", "Etc/UTC"},
    {"empty_name_is_utc", ""},
    {"est5edt_link", "EST5EDT"},
    {"factory", "Factory"},
    {"right_leap_seconds_ignored", "right/Europe/Paris"},
    {"posix_dir", "posix/Asia/Tokyo"},
};

class NamedZones : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedZones, AgreeWithGo) {
  const NamedCase& c = GetParam();
  const cat::Zone* zone = cat::FindZone(c.zone);
  ASSERT_NE(zone, nullptr) << c.zone;
  // The oracle's syntax has no empty field: "" is asked as "UTC" there.
  std::string asked = *c.zone ? c.zone : "UTC";
  Questions q;
  // 2037 to 2039 lie around January 2038, where 32-bit times end.
  q.Points(asked, *zone, {-1000, 1800, 1900, 1946, 1970, 1996, 2007, 2023, 2024, 2037, 2038, 2039, 2100, 2500, 9999});
  // The name is ignored because the zone is already at hand, and for "" the question says "UTC".
  Compare(q, std::nullopt, [&](const std::string&) { return zone; });
}

INSTANTIATE_TEST_SUITE_P(Zone, NamedZones, ::testing::ValuesIn(kNamed), quarn::test::CaseName());

// Names that are not zones of the database, or that leave it.
TEST(ZoneNames, UnknownAndUnsafeNamesAgreeWithGo) {
  Questions q;
  for (const char* name : {"Nope/Zone", "europe/paris", "Europe", "Europe/", "zone.tab", "tzdata.zi", "../etc/passwd",
                           "Europe/../Asia/Tokyo", "/usr/share/zoneinfo/Asia/Tokyo", "file:/usr/share/zoneinfo/UTC",
                           "Europe/./Paris", "Europe//Paris", "UTC", "Fixed/UTC+01:00:00"})
    q.At(name, 1700000000);
  Compare(q, std::nullopt, [](const std::string& name) { return cat::FindZone(name); });
}

// Every zone of the database (but the posix/ and right/ copies) over the
// years of today's rules, the future rule and the past.
TEST(ZoneDatabase, EveryZoneAgreesWithGo) {
  namespace fs = std::filesystem;
  const fs::path root = "/usr/share/zoneinfo";
  Questions q;
  int zones = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), root).string();
    // The folder is still visited, but the iterator does not descend into it. This must be called
    // before the iterator moves on.
    if (name == "posix" || name == "right") it.disable_recursion_pending();
    // The first four bytes tell zone files from the tables and lists stored beside them.
    if (!it->is_regular_file() || quarn::test::ReadFile(it->path()).substr(0, 4) != "TZif") continue;
    const cat::Zone* zone = cat::FindZone(name);
    ASSERT_NE(zone, nullptr) << name;
    // Questions of all zones pile up in one text, so a single run of the Go program answers them.
    q.Points(name, *zone, {1900, 1970, 2024, 2100});
    ++zones;
  }
  // Guards against a missing or nearly empty database, where the comparison would pass with little
  // asked.
  ASSERT_GT(zones, 300);
  Compare(q, std::nullopt, [](const std::string& name) { return cat::FindZone(name); });
}

struct LocalCase {
  const char* name;
  Env tz;
};
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

const LocalCase kLocal[] = {
    {"unset_is_etc_localtime", std::nullopt},
    {"empty_is_utc", ""},
    {"utc", "UTC"},
    {"name", "Europe/Paris"},
    {"name_after_colon", ":America/New_York"},
    {"absolute_path", "/usr/share/zoneinfo/Australia/Lord_Howe"},
    {"unknown_name_is_utc", "Nope/Zone"},
    {"posix_string_not_a_file_is_utc", "CET-1CEST,M3.5.0,M10.5.0/3"},
    {"colon_alone_is_utc", ":"},
};

class LocalZones : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalZones, AgreeWithGo) {
  const LocalCase& c = GetParam();
  const char* saved = std::getenv("TZ");
  // Copied into a string because setenv and unsetenv may invalidate the pointer that getenv
  // returned.
  std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  if (c.tz) setenv("TZ", c.tz->c_str(), 1);
  else unsetenv("TZ");
  // Looked up only after TZ is set. This zone places the questions, while LocalZone() answers
  // them.
  const cat::Zone* local = cat::FindZone("Local");
  Questions q;
  q.Points("Local", *local, {1900, 1970, 2024, 2100});
  Compare(q, c.tz, [](const std::string&) { return &cat::LocalZone(); });
  // TZ is restored only after Compare, since LocalZone() is called anew for each question. A
  // failed ASSERT inside Compare still gets here.
  if (before) setenv("TZ", before->c_str(), 1);
  else unsetenv("TZ");
}

INSTANTIATE_TEST_SUITE_P(Zone, LocalZones, ::testing::ValuesIn(kLocal), quarn::test::CaseName());

// A crafted TZif file.
struct Tzif {
  struct Type {
    int32_t offset;
    bool dst;
    const char* abbr;
  };
  char version;                                  // 0, '2', '3'
  std::vector<std::pair<int64_t, int>> changes;  // instant, type
  std::vector<Type> types;
  const char* footer = "";  // version 2 and up
  bool truncate = false;    // cut the file short

  // Writes the low `width` bytes of v, highest first: 3600 in four bytes is 00 00 0e 10. Negative
  // numbers arrive cast to unsigned and so keep their two's complement form.
  static void Put(std::string& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xff);
  }
  // One header with its data; `width` is the size of a transition time, 4 in the first block and 8
  // in the second.
  std::string Block(int width) const {
    std::string chars, body;
    std::vector<std::size_t> at;
    for (const Type& t : types) {
      // Types refer to their abbreviation by byte position. "CET" and "CEST" are stored with a
      // zero after each, at 0 and 4, nine bytes in all.
      at.push_back(chars.size());
      chars += t.abbr;
      chars += '\0';
    }
    std::string out = "TZif";
    out += version;
    out += std::string(15, '\0');
    // The order of the six counts is fixed by the format. The three zeros leave out the UT/local
    // and standard/wall indicators and the leap seconds.
    for (std::size_t n : {std::size_t{0}, std::size_t{0}, std::size_t{0}, changes.size(), types.size(), chars.size()})
      Put(out, n, 4);
    for (const auto& c : changes) Put(out, static_cast<uint64_t>(c.first), width);
    // The format stores all times first and then all type indices, hence two loops over the same
    // list.
    for (const auto& c : changes) Put(out, static_cast<uint64_t>(c.second), 1);
    for (std::size_t i = 0; i < types.size(); ++i) {
      Put(out, static_cast<uint32_t>(types[i].offset), 4);
      Put(out, types[i].dst, 1);
      Put(out, at[i], 1);
    }
    return out + chars;
  }
  std::string Bytes() const {
    std::string out = Block(4);
    // From version 2 on, the 4-byte block is followed by a second full block with 8-byte times,
    // then the footer between two newlines.
    if (version != 0) out += Block(8) + "\n" + footer + "\n";
    // With the footer used below this removes the closing newline and the "/3" before it.
    if (truncate) out.resize(out.size() - 3);
    return out;
  }
};

struct FileCase {
  const char* name;
  Tzif file;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// 2000-03-26 01:00 and 2000-10-29 01:00 UTC, European transitions.
constexpr int64_t kMarch2000 = 954032400, kOctober2000 = 972781200;
// The order matters: kCet2000 refers to these by index, 1 for CEST and 0 for CET. Both lists must
// stay above kFiles, which copies them during initialization.
const std::vector<Tzif::Type> kCet = {{3600, false, "CET"}, {7200, true, "CEST"}};
const std::vector<std::pair<int64_t, int>> kCet2000 = {{kMarch2000, 1}, {kOctober2000, 0}};

// Footers follow the POSIX sign, so "CET-1" is one hour ahead of UTC. J60 is 1 March in every
// year, while the zero-based 59 is 1 March in a common year and 29 February in a leap year.
// M3.4.4/50 counts 50 hours from the start of the fourth Thursday in March and ends on Saturday at
// 02:00.
const FileCase kFiles[] = {
    {"v1_no_footer_last_type_holds", {0, kCet2000, kCet}},
    {"v2_month_week_day", {'2', kCet2000, kCet, "CET-1CEST,M3.5.0,M10.5.0/3"}},
    {"v3_julian_days_skip_feb_29", {'3', kCet2000, kCet, "CET-1CEST,J60/2,J300"}},
    {"v3_zero_based_days_count_feb_29", {'3', kCet2000, kCet, "CET-1CEST,59/2,299/-1:30"}},
    {"v3_hours_beyond_a_day", {'3', kCet2000, kCet, "CET-1CEST,M3.4.4/50,M10.4.4/-50"}},
    {"v3_dst_all_year", {'3', kCet2000, kCet, "<+03>3<+02>,0/0,J365/25"}},
    {"v2_dst_offset_given", {'2', kCet2000, kCet, "<+0330>-3:30<+0430>-4:30,J79/24,J263/24"}},
    {"v2_no_dates_us_rules", {'2', kCet2000, kCet, "EST5EDT"}},
    {"v2_southern_rule", {'2', kCet2000, kCet, "<-03>3<-02>,M10.1.0/0,M2.3.0/0"}},
    {"v2_negative_dst_rule", {'2', kCet2000, kCet, "IST-1GMT0,M10.5.0,M3.5.0/1"}},
    {"v2_malformed_footer_ignored", {'2', kCet2000, kCet, "CET-1CEST,M13.5.0,M10.5.0"}},
    {"v2_no_transitions_rule_for_all_time", {'2', {}, kCet, "CET-1CEST,M3.5.0,M10.5.0/3"}},
    {"v2_first_type_used_and_dst",
     {'2', {{kMarch2000, 0}, {kOctober2000, 1}}, {{7200, true, "XDT"}, {3600, false, "XST"}}}},
    {"truncated_is_unknown", {'2', kCet2000, kCet, "CET-1CEST,M3.5.0,M10.5.0/3", true}},
};

class TzifFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(TzifFiles, AgreeWithGo) {
  const FileCase& c = GetParam();
  quarn::base::TempDir dir;
  ASSERT_FALSE(dir.Create().has_value());
  std::string bytes = c.file.Bytes(), path = dir.path() + "/zone";
  quarn::test::WriteFile(path, bytes);
  // We parse the bytes in memory while Go reads them from the file, which lasts as long as `dir`,
  // to the end of the test.
  std::unique_ptr<cat::Zone> zone = cat::Zone::FromTzif(bytes);
  Questions q;
  if (zone == nullptr) {
    // Without a zone there are no transitions to look for, so one question checks that Go rejects
    // the file too.
    q.At("@" + path, 0);
  } else {
    q.Points("@" + path, *zone, {1960, 1999, 2000, 2001, 2023, 2024, 2100});
  }
  Compare(q, std::nullopt, [&](const std::string&) { return zone.get(); });
}

INSTANTIATE_TEST_SUITE_P(Zone, TzifFiles, ::testing::ValuesIn(kFiles), quarn::test::CaseName());

// Not Go's (Go reads ZONEINFO instead): the database folder is $TZDIR when
// set, and the zones read from it are those of that folder.
TEST(ZoneNames, DatabaseFolderFromTZDIR) {
  quarn::base::TempDir dir;
  ASSERT_FALSE(dir.Create().has_value());
  // No transitions and a single type; the footer "<TST>3" means three hours behind UTC and so
  // agrees with the type's offset of -10800.
  Tzif file{'2', {}, {{-3 * 3600, false, "TST"}}, "<TST>3"};
  quarn::test::WriteFile(dir.path() + "/Test/Zone", file.Bytes());
  setenv("TZDIR", dir.path().c_str(), 1);
  const cat::Zone* zone = cat::FindZone("Test/Zone");
  // A name missing from $TZDIR must not be found in the default folder instead.
  const cat::Zone* missing = cat::FindZone("Europe/Paris");
  setenv("TZ", "Test/Zone", 1);
  cat::ZonePeriod local = cat::LocalZone().At(0);
  // Cleared before the first ASSERT, which would leave the test on failure with both variables
  // still set for later tests.
  unsetenv("TZDIR");
  unsetenv("TZ");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->At(1700000000).abbr, "TST");
  EXPECT_EQ(zone->At(1700000000).offset, -3 * 3600);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(local.abbr, "TST");
  // The same name was found under $TZDIR above, so a lookup that remembered zones by name alone
  // would fail here.
  EXPECT_EQ(cat::FindZone("Test/Zone"), nullptr);  // not in the default folder
}

}  // namespace
