/*
 * Converts between libical's C structures and the store's std::string and ZonedTime values. Every
 * buffer libical allocates for a result is copied and freed in takeBuffer. Lookups take the first
 * matching property, while setters first remove every matching property and then add at most one.
 * Time values travel as ZonedTime both ways: "UTC" maps to libical's UTC zone, any other zone name
 * to a TZID parameter, and DATEs carry no zone.
 */
#include "ical_text.hpp"

namespace relay::ical {
namespace {

struct BufferFree {
  void operator()(char* buffer) const { icalmemory_free_buffer(buffer); }
};

// Takes ownership of a buffer returned by a libical *_r function, copies it, and frees it when
// leaving; a null buffer gives an empty string.
std::string takeBuffer(char* buffer) {
  std::unique_ptr<char, BufferFree> owned(buffer);
  return owned ? std::string(owned.get()) : std::string();
}

// Starting from the null time leaves hour, minute and second at zero for a DATE. Only "UTC" is set
// as the value's zone; a named zone is attached by newTimeProperty as a TZID parameter instead.
icaltimetype icalTimeOf(const ZonedTime& time) {
  icaltimetype value = icaltime_null_time();
  value.year = time.local.year;
  value.month = time.local.month;
  value.day = time.local.day;
  value.is_date = time.local.isDate ? 1 : 0;
  if (!time.local.isDate) {
    value.hour = time.local.hour;
    value.minute = time.local.minute;
    value.second = time.local.second;
    if (time.zone == "UTC") value.zone = icaltimezone_get_utc_timezone();
  }
  return value;
}

}  // namespace

Instant instantOf(const ZonedTime& time) {
  // A DATE is converted with no zone even when one is attached; a date-time passes its own zone,
  // which may be absent.
  if (time.local.isDate) return instantOfLocal(time.local, std::nullopt);
  return instantOfLocal(time.local, time.zone);
}

ComponentPtr parse(const std::string& text) {
  // icalparser_parse_string gives null when nothing parses; that becomes a StoreError.
  ComponentPtr component(icalparser_parse_string(text.c_str()));
  if (!component) throw StoreError("The iCalendar text could not be read.");
  return component;
}

std::string textOf(icalcomponent* component) {
  return takeBuffer(icalcomponent_as_ical_string_r(component));
}

std::vector<icalcomponent*> children(icalcomponent* parent, icalcomponent_kind kind) {
  std::vector<icalcomponent*> out;
  // libical walks sub-components with a cursor kept in the parent, so the pointers are collected
  // first; the caller can then remove or free them while looping over the vector.
  for (icalcomponent* child = icalcomponent_get_first_component(parent, kind); child;
       child = icalcomponent_get_next_component(parent, kind))
    out.push_back(child);
  return out;
}

std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icalproperty*> out;
  for (icalproperty* property = icalcomponent_get_first_property(component, kind); property;
       property = icalcomponent_get_next_property(component, kind))
    out.push_back(property);
  return out;
}

std::optional<std::string> storableText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string kept = *text;
  // For example "\b\f\r\t x\n" becomes "\t x\n". A nullopt input stays nullopt, and an empty
  // string stays empty.
  std::erase_if(kept, [](char c) { return c == '\b' || c == '\f' || c == '\r'; });
  return kept;
}

std::optional<std::string> text(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (!property) return std::nullopt;
  const char* value = icalvalue_get_text(icalproperty_get_value(property));
  // When the value yields no text, the property's text form is used instead, copied out of
  // libical's buffer.
  if (!value) {
    // URL and other non-TEXT values: the value's text form.
    return takeBuffer(icalproperty_get_value_as_string_r(property));
  }
  return std::string(value);
}

void removeAll(icalcomponent* component, icalproperty_kind kind) {
  for (icalproperty* property : properties(component, kind)) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
  }
}

void setText(icalcomponent* component, icalproperty_kind kind,
             const std::optional<std::string>& value) {
  // Removing first means at most one property of this kind remains afterwards, and none when value
  // is nullopt.
  removeAll(component, kind);
  if (!value) return;
  icalproperty* property = icalproperty_new(kind);
  icalvalue_kind valueKind = icalproperty_kind_to_value_kind(kind);
  // A non-TEXT kind such as URL is parsed from the string; if that parse fails, the string is
  // stored as a plain text value rather than dropped.
  icalvalue* v = valueKind == ICAL_TEXT_VALUE
                     ? icalvalue_new_text(value->c_str())
                     : icalvalue_new_from_string(valueKind, value->c_str());
  if (!v) v = icalvalue_new_text(value->c_str());
  icalproperty_set_value(property, v);
  icalcomponent_add_property(component, property);
}

std::optional<std::string> xText(icalcomponent* component, const std::string& name) {
  for (icalproperty* property : properties(component, ICAL_X_PROPERTY)) {
    const char* xName = icalproperty_get_x_name(property);
    // Names are compared exactly, case included; the first match wins, and a property without a
    // value reads as "".
    if (xName && name == xName) {
      const char* value = icalproperty_get_x(property);
      return std::string(value ? value : "");
    }
  }
  return std::nullopt;
}

void setXText(icalcomponent* component, const std::string& name,
              const std::optional<std::string>& value) {
  // Every property with this name is removed before the new one is added, so duplicates collapse
  // to one.
  for (icalproperty* property : properties(component, ICAL_X_PROPERTY)) {
    const char* xName = icalproperty_get_x_name(property);
    if (xName && name == xName) {
      icalcomponent_remove_property(component, property);
      icalproperty_free(property);
    }
  }
  if (!value) return;
  icalproperty* property = icalproperty_new_x(value->c_str());
  icalproperty_set_x_name(property, name.c_str());
  icalcomponent_add_property(component, property);
}

ZonedTime timeOf(icalproperty* property) {
  icaltimetype value = icalvalue_get_datetimedate(icalproperty_get_value(property));
  ZonedTime time;
  time.local.year = value.year;
  time.local.month = value.month;
  time.local.day = value.day;
  time.local.isDate = value.is_date != 0;
  if (!time.local.isDate) {
    time.local.hour = value.hour;
    time.local.minute = value.minute;
    time.local.second = value.second;
    // A UTC value gets zone "UTC" and its TZID is not consulted; otherwise the TZID parameter, if
    // any, names the zone; with neither, the time is floating.
    if (icaltime_is_utc(value)) {
      time.zone = "UTC";
    } else if (icalparameter* tzid =
                   icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
      if (const char* name = icalparameter_get_tzid(tzid)) time.zone = std::string(name);
    }
  }
  return time;
}

std::optional<ZonedTime> time(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (!property) return std::nullopt;
  return timeOf(property);
}

icalproperty* newTimeProperty(icalproperty_kind kind, const ZonedTime& time) {
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, icalvalue_new_datetimedate(icalTimeOf(time)));
  // "UTC" is carried by the value itself, as the trailing Z, so it gets no TZID; a DATE gets no
  // TZID either.
  if (!time.local.isDate && time.zone && *time.zone != "UTC")
    icalproperty_add_parameter(property, icalparameter_new_tzid(time.zone->c_str()));
  return property;
}

void setTime(icalcomponent* component, icalproperty_kind kind,
             const std::optional<ZonedTime>& time) {
  removeAll(component, kind);
  if (time) icalcomponent_add_property(component, newTimeProperty(kind, *time));
}

ZonedTime utcTime(Instant instant) {
  // The local time is taken in UTC and tagged "UTC", so newTimeProperty writes it with a Z and no
  // TZID.
  return ZonedTime{localOfInstant(instant, std::string("UTC")), std::string("UTC")};
}

}  // namespace relay::ical
