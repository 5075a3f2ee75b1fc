/*
 * Checks the text JsonWriter builds and its good() flag: the writer places commas itself at every
 * depth and between top-level values, writes tree values and other writers' text in place, and
 * leaves the text marked unusable once any value cannot be written.
 */
#include "relay/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace relay {
namespace {

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepth) {
  JsonWriter writer;
  // No comma is due after an opening bracket or a key, and one is due after each finished value.
  // -900.0 is integral and within 2^53, so it becomes -900; the last value is the largest
  // uint64_t.
  writer.beginObject()
      .key("a")
      .beginArray()
      .integer(1)
      .beginObject()
      .endObject()
      .beginArray()
      .endArray()
      .string("x")
      .endArray()
      .key("b")
      .beginObject()
      .key("c")
      .null()
      .key("d")
      .boolean(false)
      .endObject()
      .key("e")
      .number(-900.0)
      .key("f")
      .unsignedInteger(18446744073709551615u)
      .endObject();
  ASSERT_TRUE(writer.good());
  EXPECT_EQ(writer.text(),
            R"({"a":[1,{},[],"x"],"b":{"c":null,"d":false},"e":-900,"f":18446744073709551615})");
}

TEST(JsonWriter, TopLevelValuesInARowAreSeparated) {
  JsonWriter writer;
  writer.integer(1).string("two");
  EXPECT_EQ(writer.text(), R"(1,"two")");
}

TEST(JsonWriter, TreeValueIsWrittenInPlace) {
  JsonWriter writer;
  // The string's slash is escaped, and the default Json is written as null.
  writer.beginArray().value(Json{{"k", {1, "a/b"}}}).value(Json()).endArray();
  EXPECT_EQ(writer.text(), R"([{"k":[1,"a\/b"]},null])");
}

TEST(JsonWriter, FragmentIsCopiedAndCarriesItsFailure) {
  JsonWriter shared;
  shared.beginObject().key("id").string("L1").endObject();
  JsonWriter writer;
  writer.beginArray().fragment(shared).fragment(shared).endArray();
  EXPECT_TRUE(writer.good());
  EXPECT_EQ(writer.text(), R"([{"id":"L1"},{"id":"L1"}])");

  JsonWriter broken;
  broken.string("\xff");
  writer.fragment(broken);
  EXPECT_FALSE(writer.good());
}

TEST(JsonWriter, UnwritableValuesMakeTheTextUnusable) {
  // Each write is wrapped in an object, so the failure must outlast the endObject that follows it.
  const auto failsWith = [](auto write) {
    JsonWriter writer;
    writer.beginObject();
    write(writer);
    writer.endObject();
    return !writer.good();
  };
  // 0xC3 opens a two-byte sequence that the text ends before.
  EXPECT_TRUE(failsWith([](JsonWriter& w) { w.key("t").string("ab\xc3"); }));
  EXPECT_TRUE(failsWith([](JsonWriter& w) { w.keyText("\xff").integer(1); }));
  EXPECT_TRUE(failsWith([](JsonWriter& w) { w.key("n").number(std::nan("")); }));
  EXPECT_TRUE(failsWith([](JsonWriter& w) { w.key("b").value(Json::binary({1})); }));
  EXPECT_FALSE(failsWith([](JsonWriter& w) { w.key("t").string("Café 🎉"); }));
}

// Plain text is checked eight bytes at a time: a byte that needs attention
// must be found at every position of a word, and in the tail after the last
// whole word.
TEST(JsonWriter, FindsEverySpecialByteWhereverItStands) {
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""},      {"\\", "\\\\"},   {"/", "\\/"}, {"\n", "\\n"},
      {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"é", "é"},   {"\xff", ""},
  };
  // Inserting at 0 through 17 puts the special byte at each place of both words and in the tail.
  const std::string plain = "abcdefghijklmnopq";  // two words and a byte
  for (const auto& [special, escaped] : specials) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      SCOPED_TRACE(escaped + " at " + std::to_string(at));
      JsonWriter writer;
      writer.string(plain.substr(0, at) + special + plain.substr(at));
      // An empty escape marks a byte, here 0xFF, whose writing must fail.
      if (escaped.empty()) {
        EXPECT_FALSE(writer.good());
      } else {
        EXPECT_EQ(writer.text(), "\"" + plain.substr(0, at) + escaped + plain.substr(at) + "\"");
      }
    }
  }
}

}  // namespace
}  // namespace relay
