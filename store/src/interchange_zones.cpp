/*
 * Resolves the TZIDs of iCalendar text from elsewhere to tz database zone names, and builds
 * VTIMEZONE components for export; ICU answers every question about zones and libical holds the
 * components. tzNameFor tries name lookups first: the TZID itself, a known tail of a slash path, a
 * Windows zone ID. Only when the calendar carries a matching VTIMEZONE does it hand that
 * definition's serialised text to ICU and compare its transitions with candidate zones over the
 * requested years. dropUnusableZones removes the definitions that isComplete rejects, the same
 * check tzNameFor applies before ICU sees a definition. newZoneDefinition goes the other way, from
 * a zone name to a new component that the caller owns.
 */
#include "interchange_zones.hpp"

#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/vtzone.h>

#include <memory>
#include <vector>

#include "ical.hpp"
#include "local_time.hpp"

namespace relay {
namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> windowsZone(const std::string& tzid) {
  icu::UnicodeString id;
  UErrorCode status = U_ZERO_ERROR;
  // Region "001" asks for the zone that stands for the Windows ID worldwide rather than for one
  // country; an unknown ID leaves `id` empty, which counts as no match.
  icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(tzid), "001", id, status);
  if (U_FAILURE(status) || id.isEmpty()) return std::nullopt;
  return utf8(id);
}

// Tries each suffix after a slash, longest first: for "/a/Europe/Berlin" it checks
// "a/Europe/Berlin", then "Europe/Berlin" and returns that, so a known multi-part name wins over
// its last segment alone.
std::optional<std::string> pathTail(const std::string& tzid) {
  for (size_t slash = tzid.find('/'); slash != std::string::npos;
       slash = tzid.find('/', slash + 1)) {
    std::string tail = tzid.substr(slash + 1);
    if (isKnownTimeZone(tail)) return tail;
  }
  return std::nullopt;
}

// Gives the first VTIMEZONE whose TZID equals `tzid` exactly; a definition without TZID never
// matches, and a null calendar or no match gives null, which tzNameFor reads as a TZID without
// definition.
icalcomponent* definitionOf(icalcomponent* calendar, const std::string& tzid) {
  if (!calendar) return nullptr;
  for (icalcomponent* zone : ical::children(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    if (ical::text(zone, ICAL_TZID_PROPERTY) == tzid) return zone;
  }
  return nullptr;
}

// Whether every observance of the definition has what RFC 5545 requires of it
// (DTSTART, TZOFFSETFROM, TZOFFSETTO). ICU builds a zone from a definition
// that lacks them and then fails on it by reading a null pointer.
bool isComplete(icalcomponent* definition) {
  // A definition with no STANDARD or DAYLIGHT observance at all also counts as incomplete, because
  // `any` then stays false.
  bool any = false;
  for (auto kind : {ICAL_XSTANDARD_COMPONENT, ICAL_XDAYLIGHT_COMPONENT}) {
    for (icalcomponent* observance : ical::children(definition, kind)) {
      any = true;
      for (auto required :
           {ICAL_DTSTART_PROPERTY, ICAL_TZOFFSETFROM_PROPERTY, ICAL_TZOFFSETTO_PROPERTY}) {
        if (!icalcomponent_get_first_property(observance, required)) return false;
      }
    }
  }
  return any;
}

// Midnight of 1 January of `year` in UTC as an ICU UDate in milliseconds since the epoch; for
// example, 2025 gives 1735689600000.
UDate startOfYear(int year) {
  return static_cast<UDate>(
      instantOfLocal({year, 1, 1, 0, 0, 0, false}, std::string("UTC")).time_since_epoch().count());
}

// The tz database zones whose transitions from `from` to `to` are those of
// `defined`: the preferred names first, then the canonical zones with its
// standard offset.
std::optional<std::string> equivalentZone(const icu::BasicTimeZone& defined,
                                          const std::vector<std::string>& preferred, UDate from,
                                          UDate to) {
  // A candidate matches only when it is a known zone, ICU builds it as a BasicTimeZone, and its
  // transitions between `from` and `to` equal those of `defined`; the argument false means the DST
  // amount must agree too, not only the total offset.
  auto matches = [&](const std::string& name) {
    if (!isKnownTimeZone(name)) return false;
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
    UErrorCode status = U_ZERO_ERROR;
    return basic && defined.hasEquivalentTransitions(*basic, from, to, false, status) &&
           U_SUCCESS(status);
  };
  for (const auto& name : preferred)
    if (matches(name)) return name;

  // The candidates after the preferred names are the canonical location zones whose raw offset
  // equals the definition's at `from`; a definition at +01:00 standard time lists only zones with
  // a raw offset of 3600000 ms.
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  defined.getOffset(from, false, raw, dst, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
      UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, &raw, status));
  if (U_FAILURE(status) || !ids) return std::nullopt;
  // Of several equivalent zones, the one that stands for its metazone
  // ("Europe/Paris" for central European time) rather than the first by name.
  std::unique_ptr<icu::TimeZoneNames> names(
      icu::TimeZoneNames::createInstance(icu::Locale::getRoot(), status));
  // Holds the first match in enumeration order, which is returned when no match is its metazone's
  // reference zone or when the zone names cannot be loaded.
  std::optional<std::string> first;
  while (const icu::UnicodeString* id = ids->snext(status)) {
    if (U_FAILURE(status)) break;
    std::string name = utf8(*id);
    if (!matches(name)) continue;
    if (!first) first = name;
    if (!names) break;
    icu::UnicodeString metazone, reference;
    names->getMetaZoneID(*id, from, metazone);
    // An ID without a metazone leaves `reference` empty, so it never equals `*id` and the search
    // goes on.
    if (!metazone.isEmpty()) names->getReferenceZoneID(metazone, "001", reference);
    if (reference == *id) return name;
  }
  return first;
}

}  // namespace

std::optional<std::string> tzNameFor(icalcomponent* calendar, const std::string& tzid, int fromYear,
                                     int toYear) {
  // UTC and names ICU already knows are returned as they are, and any definition is not looked at.
  if (tzid == "UTC" || isKnownTimeZone(tzid)) return tzid;
  icalcomponent* definition = definitionOf(calendar, tzid);
  // Without a definition only the name can tell the zone: a path tail is tried first, then a
  // Windows ID.
  if (!definition) {
    if (auto tail = pathTail(tzid)) return tail;
    return windowsZone(tzid);
  }
  // These names are tried before any canonical zone, in this order, and each must still show the
  // same transitions as the definition.
  std::vector<std::string> preferred;
  if (auto location = ical::xText(definition, "X-LIC-LOCATION")) preferred.push_back(*location);
  if (auto windows = windowsZone(tzid)) preferred.push_back(*windows);
  if (auto tail = pathTail(tzid)) preferred.push_back(*tail);

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::VTimeZone> defined;
  // ICU gets the text only when every observance is complete; otherwise `defined` stays null while
  // status stays U_ZERO_ERROR, and the fallback below runs.
  if (isComplete(definition)) {
    defined.reset(icu::VTimeZone::createVTimeZone(
        icu::UnicodeString::fromUTF8(ical::textOf(definition)), status));
  }
  if (U_FAILURE(status) || !defined) {
    // A definition ICU cannot read: only a name that says which zone it is.
    for (const auto& name : preferred)
      if (isKnownTimeZone(name)) return name;
    return std::nullopt;
  }
  // The end is 1 January after `toYear`, so `toYear` itself is compared: 2024 to 2025 covers
  // 2024-01-01 up to 2026-01-01 UTC.
  return equivalentZone(*defined, preferred, startOfYear(fromYear), startOfYear(toYear + 1));
}

void dropUnusableZones(icalcomponent* calendar,
                       const std::function<void(const std::string&)>& tell) {
  // children() returns a vector of pointers taken before the loop, so removing and freeing a zone
  // inside the loop does not disturb the iteration.
  for (icalcomponent* zone : ical::children(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    auto tzid = ical::text(zone, ICAL_TZID_PROPERTY);
    if (tzid && !tzid->empty() && isComplete(zone)) continue;
    tell(tzid ? "the time zone definition \"" + *tzid +
                    "\" lacks an offset or start of its observances and is left out"
              : std::string("a time zone definition without TZID is left out"));
    // The zone is detached before it is freed, so the calendar never points at freed memory.
    icalcomponent_remove_component(calendar, zone);
    icalcomponent_free(zone);
  }
}

// libical's built-in component belongs to its zone and is cloned; the TZID is set to `name` so
// that times written with TZID=name find this definition.
icalcomponent* newZoneDefinition(const std::string& name) {
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str())) {
    if (icalcomponent* definition = icaltimezone_get_component(zone)) {
      icalcomponent* copy = icalcomponent_new_clone(definition);
      ical::setText(copy, ICAL_TZID_PROPERTY, name);
      return copy;
    }
  }
  // Otherwise ICU writes its own VTIMEZONE text, which libical parses back; text that parses to
  // anything other than a VTIMEZONE is freed and gives null.
  std::unique_ptr<icu::VTimeZone> zone(
      icu::VTimeZone::createVTimeZoneByID(icu::UnicodeString::fromUTF8(name)));
  if (!zone) return nullptr;
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  zone->write(text, status);
  if (U_FAILURE(status)) return nullptr;
  icalcomponent* definition = icalparser_parse_string(utf8(text).c_str());
  if (!definition) return nullptr;
  if (icalcomponent_isa(definition) != ICAL_VTIMEZONE_COMPONENT) {
    icalcomponent_free(definition);
    return nullptr;
  }
  ical::setText(definition, ICAL_TZID_PROPERTY, name);
  return definition;
}

}  // namespace relay
