#include "answer_capture.hpp"

#include "relay/answer.hpp"

namespace relay::testing {
namespace {

// Thrown by the replaced ending, so that the answering call unwinds back to
// captureAnswer instead of ending the test process.
struct AnswerEnded {
  int status;
};

// Puts the real writer and ending back however `body` leaves, so that one
// test's replacement never leaks into the next.
struct ProcessEndRestorer {
  ProcessEndRestorer() = default;
  ProcessEndRestorer(const ProcessEndRestorer&) = delete;
  ProcessEndRestorer& operator=(const ProcessEndRestorer&) = delete;
  ~ProcessEndRestorer() { resetProcessEnd(); }
};

}  // namespace

CapturedAnswer captureAnswer(const std::function<void()>& body) {
  CapturedAnswer captured;
  {
    setProcessEnd({[&](std::string_view bytes) { captured.bytes.append(bytes); },
                   [](int status) { throw AnswerEnded{status}; }});
    ProcessEndRestorer restorer;
    try {
      body();
    } catch (const AnswerEnded& ended) {
      captured.status = ended.status;
    }
  }
  captured.json = Json::parse(captured.bytes, nullptr, false);
  if (captured.json.is_discarded()) captured.json = nullptr;
  return captured;
}

Json writtenJson(const std::function<void(JsonWriter&)>& write) {
  JsonWriter writer;
  write(writer);
  if (!writer.good()) return Json(Json::value_t::discarded);
  return Json::parse(writer.text(), nullptr, false);
}

}  // namespace relay::testing
