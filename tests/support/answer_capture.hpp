// Catching a bridge's answer in-process: emitJSON's writer and ending are
// replaced, so an action can be called directly and its answer inspected.
#pragma once

#include <functional>
#include <string>

#include "relay/json.hpp"
#include "relay/json_writer.hpp"

namespace relay::testing {

struct CapturedAnswer {
  std::string bytes;  // exactly what would have reached standard output
  Json json;          // `bytes` parsed (null when they are not JSON)
  int status = -1;    // the exit status asked for; -1 when nothing ended
};

// Runs `body`, which is expected to end through emitJSON, and returns what it
// wrote. If `body` returns without answering, `status` stays -1.
CapturedAnswer captureAnswer(const std::function<void()>& body);

// What `write` writes, read back as JSON; discarded (is_discarded()) when the
// writer failed or the text is not one JSON value.
Json writtenJson(const std::function<void(JsonWriter&)>& write);

}  // namespace relay::testing
