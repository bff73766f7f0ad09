// Points in time as templates see them (Go's time.Time): an instant with the
// offset and abbreviation of its zone. Shared by the date functions and by
// whoever hands a time to templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace quarn::catalogue {

struct Time {
  int64_t unixSeconds = kZeroUnix;  // the zero value is Go's zero time
  int32_t nanos = 0;                // 0 .. 999999999
  int32_t offsetSeconds = 0;        // east of UTC
  std::string zone = "UTC";         // abbreviation, e.g. "UTC", "CET"
  std::string location = "UTC";     // zone name for new instants ("Local", "Europe/Berlin")
  bool hasMonotonic = false;        // made by now(): String adds " m=+..."
  int64_t monotonicNanos = 0;       // since the process's monotonic base

  // The instant in the named zone ("Local", "UTC", an IANA name); false
  // when the zone is unknown.
  // January 1 of year 1, 00:00:00 UTC, in Unix seconds.
  static constexpr int64_t kZeroUnix = -62135596800;

  static bool InZone(int64_t unixSeconds, int32_t nanos, std::string_view zone, Time& out);
  static Time Local(int64_t unixSeconds, int32_t nanos = 0);
  static Time Now();

  // The same instant in another zone (strips the monotonic reading).
  Time In(std::string_view zone) const;
  // Adds a duration (keeps the monotonic reading).
  Time Add(int64_t nanos) const;
  bool IsZero() const { return unixSeconds == kZeroUnix && nanos == 0; }

  // Go's layout language: "2006-01-02 15:04:05.999999999 -0700 MST".
  std::string Format(std::string_view layout) const;
  // "2006-01-02 15:04:05.999999999 -0700 MST", plus " m=±s" when made by now().
  std::string String() const;
  int64_t Unix() const;
};

// The record type "time.Time" (String, Format, Unix, ...; JSON in RFC 3339).
const value::Type* TimeType();
value::Value TimeValue(Time t);

// Go's time.ParseInLocation(layout, s, Local); on failure `error` holds
// Go's text ("parsing time ...").
bool ParseTime(std::string_view layout, std::string_view s, Time& out, std::string& error);

// Go's Duration text: "1h2m3.5s", "1.5µs", "0s".
std::string DurationText(int64_t nanos);
// Go's ParseDuration: "-1h30m", "1.5s", "300ms"; false when malformed.
bool ParseDuration(std::string_view s, int64_t& nanos);

}  // namespace quarn::catalogue
