/*
 * Checks the JSON object mapReminderList writes for a list, through a local wrapper that returns
 * it as a parsed value.
 */
#include "relay/errand/list_record.hpp"

#include <gtest/gtest.h>

#include "answer_capture.hpp"

namespace relay::errand {
namespace {

// This wrapper has the same name as the function under test and hides it, so the call inside is
// qualified with errand:: to reach the writer overload.
Json mapReminderList(const Calendar& list, bool isDefault) {
  return relay::testing::writtenJson(
      [&](JsonWriter& out) { errand::mapReminderList(out, list, isDefault); });
}

Calendar listNamed(const char* title) {
  Calendar list;
  list.id = "L1";
  list.title = title;
  list.type = EntityType::reminder;
  return list;
}

TEST(MapReminderListTest, DescribesTheList) {
  struct Case {
    const char* name;
    Calendar list;
    bool isDefault;
    Json expected;
  };
  // Across the cases, a missing colour is expected as "#000000", a missing source as "Local", and
  // a colour's alpha part is dropped.
  Calendar shared = listNamed("Team");
  shared.source = Source{"S2", "Exchange"};
  shared.color = "gray:0.5";
  shared.allowsModifications = false;
  Calendar local = listNamed("Groceries");
  local.color = "#00FF0080";
  const Case cases[] = {
      {"AccountSourceReadOnly",
       shared,
       false,
       {{"id", "L1"},
        {"title", "Team"},
        {"color", "#808080"},
        {"source", "Exchange"},
        {"allowsModifications", false},
        {"isDefault", false}}},
      {"NoSourceNoColour",
       listNamed("Inbox"),
       true,
       {{"id", "L1"},
        {"title", "Inbox"},
        {"color", "#000000"},
        {"source", "Local"},
        {"allowsModifications", true},
        {"isDefault", true}}},
      {"AlphaIgnored",
       local,
       false,
       {{"id", "L1"},
        {"title", "Groceries"},
        {"color", "#00FF00"},
        {"source", "Local"},
        {"allowsModifications", true},
        {"isDefault", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapReminderList(c.list, c.isDefault), c.expected);
  }
}

// After the one differing member is overwritten, the two objects must be equal, so isDefault is
// the only member the flag changes.
TEST(MapReminderListTest, IsDefaultIsTheOnlyDifference) {
  Json asDefault = mapReminderList(listNamed("Inbox"), true);
  Json other = mapReminderList(listNamed("Inbox"), false);
  EXPECT_EQ(asDefault["isDefault"], true);
  EXPECT_EQ(other["isDefault"], false);
  other["isDefault"] = true;
  EXPECT_EQ(asDefault, other);
}

}  // namespace
}  // namespace relay::errand
