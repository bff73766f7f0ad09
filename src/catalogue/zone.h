// Time zones as the date functions see them: read from the system's zone
// database (TZif files, versions 1 to 4, with the POSIX TZ rule of their
// footer for instants after the last transition), with Go's rules for zone
// names, for the local zone and for civil times in gaps and overlaps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::catalogue {

// What a zone says at an instant: the offset east of UTC, the abbreviation,
// and the instants [start, end) over which that holds (start and end may be
// nearer than the zone's real transitions: a rule's period ends at a year
// boundary).
struct ZonePeriod {
  int32_t offset = 0;
  std::string_view abbr;  // valid as long as the zone
  bool dst = false;
  int64_t start = INT64_MIN, end = INT64_MAX;
};

// A rule of a POSIX TZ string ("CET-1CEST,M3.5.0,M10.5.0/3"): a standard
// time, and maybe a daylight time with the dates it starts and ends.
struct ZoneRule {
  struct Date {
    enum Kind { kJulian, kDayOfYear, kMonthWeekDay } kind = kMonthWeekDay;
    int day = 0, week = 0, month = 0;  // Jn: day 1..365; n: day 0..365; Mm.w.d
    int32_t time = 7200;               // local seconds after midnight, may be negative
  };
  std::string stdAbbr, dstAbbr;
  int32_t stdOffset = 0, dstOffset = 0;  // east of UTC
  bool hasDst = false;
  Date start, end;

  // Parses a TZ string; false when malformed.
  static bool Parse(std::string_view s, ZoneRule& out);
  ZonePeriod At(int64_t unix) const;
};

class Zone {
 public:
  // A zone from the bytes of a TZif file; nullptr when they are malformed.
  static std::unique_ptr<Zone> FromTzif(std::string_view data);
  // A zone of one offset and abbreviation for all time.
  static std::unique_ptr<Zone> Fixed(int32_t offset, std::string abbr);

  ZonePeriod At(int64_t unix) const;
  // The instant at which this zone's wall clock shows `civil`, given as
  // seconds since 1970-01-01 00:00:00 of that wall clock. A time skipped by
  // a transition, or shown twice, resolves as Go's time.Date does.
  int64_t FromCivil(int64_t civil) const;
  // The offset of an abbreviation of this zone for a civil time (as in
  // FromCivil): the one in effect then, else the first listed with that
  // abbreviation; false when the zone has none.
  bool AbbrOffset(std::string_view abbr, int64_t civil, int32_t& offset) const;

 private:
  struct Type {
    int32_t offset;
    bool dst;
    std::string abbr;
  };
  std::size_t FirstType() const;

  std::vector<int64_t> when_;  // transition instants, ascending
  std::vector<uint8_t> kind_;  // the type from each transition on
  std::vector<Type> types_;
  std::size_t first_ = 0;  // the type before the first transition
  bool hasRule_ = false;   // the footer's rule, after the last transition
  ZoneRule rule_;
};

// The zone of a name: "" and "UTC" are UTC, "Local" the local zone, other
// names are read from the zone database ($TZDIR, by default
// /usr/share/zoneinfo). nullptr for a name that is not found, is not a zone
// file, or leaves the database (absolute, "..", NUL). Zones are read once
// per process and live until it ends.
const Zone* FindZone(std::string_view name);
// The local zone, as TZ says when this is called: unset is /etc/localtime
// ($LOCALTIME when set), a name or a path after an optional ':' is read
// from the database or that path, anything that does not load is UTC.
const Zone& LocalZone();
const Zone& UtcZone();

}  // namespace quarn::catalogue
