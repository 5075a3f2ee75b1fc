/*
 * Tests encodeResponse with table-driven cases and emitResponse through a replaced output. emit
 * installs a writer that records each write separately and an `end` that throws Ended. The throw
 * lets emitResponse's no-return path unwind into the test instead of reaching _Exit.
 * resetResponseOutput then restores the descriptor writer and _exit for later tests.
 */
#include "relay/signin/bridge_response.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay::signin {
namespace {

// Carries the status out of the replaced `end` as an exception.
struct Ended {
  int status;
};

// Every write emitResponse makes, and the status it ends with.
struct Emitted {
  std::vector<std::string> writes;
  // Stays -1 if `end` was never reached.
  int status = -1;
};

Emitted emit(const BridgeResponse& response, std::optional<int> exitCode) {
  Emitted emitted;
  setResponseOutput({[&](std::string_view bytes) { emitted.writes.emplace_back(bytes); },
                     [](int status) { throw Ended{status}; }});
  try {
    // An absent exitCode exercises the default argument rather than passing one.
    if (exitCode) {
      emitResponse(response, *exitCode);
    } else {
      emitResponse(response);
    }
  } catch (const Ended& ended) {
    emitted.status = ended.status;
  }
  resetResponseOutput();
  return emitted;
}

BridgeResponse failure(std::string code) {
  return {.ok = false, .callbackUrl = std::nullopt, .error = std::move(code)};
}

BridgeResponse success(std::string url) {
  return {.ok = true, .callbackUrl = std::move(url), .error = std::nullopt};
}

struct EncodeCase {
  const char* name;
  BridgeResponse response;
  std::optional<std::string> expected;
};

class EncodeResponseTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeResponseTest, WritesTheOutputForm) {
  EXPECT_EQ(encodeResponse(GetParam().response), GetParam().expected);
}

// Each case is named by its `name` field. In "escapes", DEL (0x7f) stays raw because only bytes
// below 0x20 are escaped. The last four cases each hold one kind of ill-formed UTF-8, and each
// makes encoding fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeResponseTest,
    ::testing::Values(
        EncodeCase{"success", success("myapp://cb?code=abc&state=x#frag"),
                   R"({"ok":true,"callbackUrl":"myapp:\/\/cb?code=abc&state=x#frag"})"},
        EncodeCase{"failure", failure("web_auth_session_missing_arguments"),
                   R"({"ok":false,"error":"web_auth_session_missing_arguments"})"},
        EncodeCase{"escapes", failure("a\"b\\c/d\ne\tf\x01g\x1fh\x7f"),
                   R"({"ok":false,"error":"a\"b\\c\/d\ne\tf\u0001g\u001fh)"
                   "\x7f\"}"},
        EncodeCase{"rawUtf8", failure("web_auth_session_error:Zürich ✓ 𝄞"),
                   R"({"ok":false,"error":"web_auth_session_error:Zürich ✓ 𝄞"})"},
        EncodeCase{"emptyTexts",
                   {.ok = false, .callbackUrl = "", .error = ""},
                   R"({"ok":false,"callbackUrl":"","error":""})"},
        EncodeCase{"invalidUtf8", failure("bad\xff"), std::nullopt},
        EncodeCase{"truncatedSequence", success("myapp://\xc3"), std::nullopt},
        EncodeCase{"encodedSurrogate", failure("\xed\xa0\x80"), std::nullopt},
        EncodeCase{"overlongSlash", failure("\xc0\xaf"), std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EmitResponseTest, WritesTheObjectThenTheLineFeedSeparately) {
  // The given exit code 1 is passed through, and the object and line feed arrive as two writes.
  const Emitted emitted = emit(failure("web_auth_session_start_failed"), 1);
  EXPECT_EQ(emitted.writes, (std::vector<std::string>{
                                R"({"ok":false,"error":"web_auth_session_start_failed"})", "\n"}));
  EXPECT_EQ(emitted.status, 1);
}

TEST(EmitResponseTest, EndsWithZeroWhenNoStatusIsGiven) {
  // Without an exitCode the default is 0.
  EXPECT_EQ(emit(success("myapp://cb"), std::nullopt).status, 0);
}

TEST(EmitResponseTest, FallbackLineIsOneWriteAndAlwaysFails) {
  for (const int given : {0, 1}) {
    SCOPED_TRACE(given);
    // The \xff byte makes encoding fail, so the status is 1 even when 0 was given.
    const Emitted emitted = emit(success("myapp://cb?\xff"), given);
    ASSERT_EQ(emitted.writes.size(), 1u);
    EXPECT_EQ(emitted.writes[0], R"({"ok":false,"error":"web_auth_session_encode_failed"})"
                                 "\n");
    // 53 bytes of kEncodeFailedLine plus the line feed make 54, showing nothing else was appended.
    EXPECT_EQ(emitted.writes[0].size(), 54u);
    EXPECT_EQ(emitted.status, 1);
  }
}

}  // namespace
}  // namespace relay::signin
