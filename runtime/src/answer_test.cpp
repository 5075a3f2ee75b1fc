/*
 * Pins the exact text serializeAnswer produces: key order, escaping, number forms, and the values
 * it refuses to write. It also checks that an answer reads back unchanged, and how emitJSON writes
 * one line and ends the process. The process end is either captured through captureAnswer or
 * replaced by one that throws, so control returns to the test instead of exiting.
 */
#include "relay/answer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "answer_capture.hpp"

namespace relay {
namespace {

using testing::captureAnswer;

struct Case {
  const char* name;
  Json value;
  // serializeAnswer must return absent for these values.
  std::optional<std::string> text;  // absent: the value cannot be written
};

// Keys come out sorted ("n" before "ok"), "/" is written as "\/", and non-ASCII UTF-8 and DEL pass
// through raw. Integral doubles lose their fraction (-900.0 gives -900, -0.0 gives 0), other
// doubles take the shortest round-trip form. NaN, infinity, malformed UTF-8 anywhere (keys, nested
// arrays, after an escape) and binary values cannot be written.
const Case kCases[] = {
    {"compactObject", Json{{"ok", true}, {"n", nullptr}}, R"({"n":null,"ok":true})"},
    {"nestedArray", Json{{"a", Json::array({1, false, Json::object()})}}, R"({"a":[1,false,{}]})"},
    {"slashEscaped", Json{{"url", "https://a.example/x"}}, R"({"url":"https:\/\/a.example\/x"})"},
    {"rawUtf8", Json{{"t", "Café 🎉 日本"}}, R"({"t":"Café 🎉 日本"})"},
    {"lineFeedEscaped", Json{{"t", "a\nb"}}, R"({"t":"a\nb"})"},
    {"quoteAndBackslash", Json{{"t", "say \"hi\" \\"}}, R"({"t":"say \"hi\" \\"})"},
    {"controlCharacters", Json{{"t", std::string("\t\r\b\f\x01\x1f", 6)}},
     R"({"t":"\t\r\b\f\u0001\u001f"})"},
    {"escapesAtBothEnds", Json{{"t", "/a b/"}}, R"({"t":"\/a b\/"})"},
    {"adjacentEscapes", Json{{"t", "\"\\\n/"}}, R"({"t":"\"\\\n\/"})"},
    {"utf8BetweenEscapes", Json{{"t", "é/ü\n日"}}, R"({"t":"é\/ü\n日"})"},
    {"deleteIsRaw", Json{{"t", "a\x7f"}}, "{\"t\":\"a\x7f\"}"},
    {"emptyText", Json{{"t", ""}}, R"({"t":""})"},
    {"nulCharacter", Json{{"t", std::string("a\0b", 3)}}, R"({"t":"a\u0000b"})"},
    {"escapedKey", Json{{"a/b", 1}}, R"({"a\/b":1})"},
    {"signedInteger", Json{{"n", -42}}, R"({"n":-42})"},
    {"largestUnsigned", Json{{"n", std::numeric_limits<uint64_t>::max()}},
     R"({"n":18446744073709551615})"},
    {"smallestSigned", Json{{"n", std::numeric_limits<int64_t>::min()}},
     R"({"n":-9223372036854775808})"},
    {"integralDouble", Json{{"n", -900.0}}, R"({"n":-900})"},
    {"twoTo53", Json{{"n", 9007199254740992.0}}, R"({"n":9007199254740992})"},
    {"negativeZero", Json{{"n", -0.0}}, R"({"n":0})"},
    {"fraction", Json{{"n", 0.1}}, R"({"n":0.1})"},
    {"shortestRoundTrip", Json{{"n", 1.0 / 3.0}}, R"({"n":0.3333333333333333})"},
    {"largeDouble", Json{{"n", 1e300}}, R"({"n":1e+300})"},
    {"nan", Json{{"n", std::nan("")}}, std::nullopt},
    {"infinity", Json{{"n", std::numeric_limits<double>::infinity()}}, std::nullopt},
    {"invalidUtf8", Json{{"t", "ab\xff"}}, std::nullopt},
    {"truncatedSequence", Json{{"t", "\xe2\x82"}}, std::nullopt},
    {"overlongSlash", Json{{"t", "\xc0\xaf"}}, std::nullopt},
    {"surrogate", Json{{"t", "\xed\xa0\x80"}}, std::nullopt},
    {"beyondUnicode", Json{{"t", "\xf4\x90\x80\x80"}}, std::nullopt},
    {"invalidUtf8InKey", Json{{"\xff", 1}}, std::nullopt},
    {"invalidUtf8AfterEscape", Json{{"t", "abc/def\xc3"}}, std::nullopt},
    {"invalidUtf8Nested", Json{{"a", Json::array({"ok", "\x80"})}}, std::nullopt},
    {"binary", Json{{"b", Json::binary({1, 2})}}, std::nullopt},
};

class SerializeAnswer : public ::testing::TestWithParam<Case> {};

TEST_P(SerializeAnswer, WritesTheOutputForm) {
  EXPECT_EQ(serializeAnswer(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, SerializeAnswer, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Escaped slashes, quotes, line breaks and U+2028 must all parse back to an equal value.
TEST(SerializeAnswer, ReadsBackToTheSameValue) {
  const Json answer{
      {"ok", true}, {"title", "Zoë / \"x\"\n\u2028"}, {"list", {1, -2.5, 1e-7, "\\"}}};
  const auto text = serializeAnswer(answer);
  ASSERT_TRUE(text);
  EXPECT_EQ(Json::parse(*text), answer);
}

// An answer that can be written ends with the requested code; one that cannot is replaced by the
// fallback line and always ends with status 1, even when 7 was asked for.
TEST(EmitJSON, WritesOneLineAndEndsWithTheStatus) {
  struct EmitCase {
    Json answer;
    int exitCode;
    std::string bytes;
    int status;
  };
  const std::string fallback = std::string(kFallbackLine) + "\n";
  const EmitCase cases[] = {
      {Json{{"ok", true}, {"t", "a\nb/c"}}, 0, "{\"ok\":true,\"t\":\"a\\nb\\/c\"}\n", 0},
      {Json{{"ok", false}, {"error", "x"}}, 1, "{\"error\":\"x\",\"ok\":false}\n", 1},
      {Json{{"t", "\xff"}}, 0, fallback, 1},
      {Json{{"n", std::nan("")}}, 0, fallback, 1},
      {Json{{"n", std::nan("")}}, 7, fallback, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto captured = captureAnswer([&] { emitJSON(c.answer, c.exitCode); });
    EXPECT_EQ(captured.bytes, c.bytes);
    EXPECT_EQ(captured.status, c.status);
  }
}

// A JsonWriter records the bad string as it goes; emitJSON checks good() before taking the text,
// so nothing of the partial object is written.
TEST(EmitJSON, WrittenAnswerGoesOutAsItStandsOrAsTheFallback) {
  JsonWriter good;
  good.beginObject().key("ok").boolean(true).key("t").string("a/b").endObject();
  auto captured = captureAnswer([&] { emitJSON(std::move(good)); });
  EXPECT_EQ(captured.bytes, "{\"ok\":true,\"t\":\"a\\/b\"}\n");
  EXPECT_EQ(captured.status, 0);

  JsonWriter bad;
  bad.beginObject().key("ok").boolean(true).key("t").string("\xc3").endObject();
  captured = captureAnswer([&] { emitJSON(std::move(bad)); });
  EXPECT_EQ(captured.bytes, std::string(kFallbackLine) + "\n");
  EXPECT_EQ(captured.status, 1);
}

// endProcess calls end and then _exit, so throwing from the replacement is the only way back to
// the test. The fallback, newline included, must arrive as a single 42-byte write.
TEST(EmitJSON, FallbackLineIsOneWrite) {
  std::vector<std::string> writes;
  int status = -1;
  struct Ended {};
  setProcessEnd({[&](std::string_view bytes) { writes.emplace_back(bytes); },
                 [&](int s) {
                   status = s;
                   throw Ended{};
                 }});
  EXPECT_THROW(emitJSON(Json{{"t", "\xc3"}}), Ended);
  // Restored before the assertions, which return early on failure and would otherwise leave the
  // throwing end in place for later tests.
  resetProcessEnd();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "{\"ok\":false,\"error\":\"json_encode_failed\"}\n");
  EXPECT_EQ(writes[0].size(), 42u);
  EXPECT_EQ(status, 1);
}

// endProcess sets the flag before calling end, so it stays set after end throws; setProcessEnd and
// resetProcessEnd each clear it.
TEST(EmitJSON, AnswerWrittenIsResetWithTheProcessEnd) {
  captureAnswer([] { emitJSON(Json{{"ok", true}}); });
  setProcessEnd({[](std::string_view) {}, [](int) { throw 0; }});
  EXPECT_FALSE(answerWritten());
  EXPECT_THROW(emitJSON(Json{{"ok", true}}), int);
  EXPECT_TRUE(answerWritten());
  resetProcessEnd();
  EXPECT_FALSE(answerWritten());
}

}  // namespace
}  // namespace relay
