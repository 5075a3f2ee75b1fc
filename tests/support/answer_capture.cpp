#include "answer_capture.hpp"

#include "relay/answer.hpp"

namespace relay::testing {
namespace {
struct AnswerEnded {
  int status;
};
}  // namespace

CapturedAnswer captureAnswer(const std::function<void()>& body) {
  CapturedAnswer captured;
  setProcessEnd({[&](std::string_view bytes) { captured.bytes.append(bytes); },
                 [](int status) { throw AnswerEnded{status}; }});
  try {
    body();
  } catch (const AnswerEnded& ended) {
    captured.status = ended.status;
  }
  resetProcessEnd();
  captured.json = Json::parse(captured.bytes, nullptr, false);
  if (captured.json.is_discarded()) captured.json = nullptr;
  return captured;
}

}  // namespace relay::testing
