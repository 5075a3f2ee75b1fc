#include "relay/answer.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace relay {
namespace {

// Writes all of `bytes` to standard output, unbuffered; a short write or an
// interrupted one is continued. A write that fails otherwise is given up:
// there is nobody left to tell.
void writeToStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

ProcessEnd defaultProcessEnd() {
  return {writeToStandardOutput, [](int status) { _exit(status); }};
}

// Replaced only by tests, before the code under test runs.
ProcessEnd& currentProcessEnd() {
  static ProcessEnd processEnd = defaultProcessEnd();
  return processEnd;
}

std::atomic<bool> answered{false};

[[noreturn]] void endProcess(int status) {
  answered = true;
  currentProcessEnd().end(status);
  // A replacement `end` must not return; should one do so, the process still
  // ends here with the status it was asked for.
  _exit(status);
}

}  // namespace

std::optional<std::string> serializeAnswer(const Json& answer) {
  JsonWriter writer;
  writer.value(answer);
  if (!writer.good()) return std::nullopt;
  return writer.take();
}

void setProcessEnd(ProcessEnd processEnd) {
  currentProcessEnd() = std::move(processEnd);
  answered = false;
}

void resetProcessEnd() {
  currentProcessEnd() = defaultProcessEnd();
  answered = false;
}

bool answerWritten() { return answered; }

void emitJSON(const Json& answer, int exitCode) {
  JsonWriter writer;
  writer.value(answer);
  emitJSON(std::move(writer), exitCode);
}

void emitJSON(JsonWriter answer, int exitCode) {
  if (!answer.good()) {
    currentProcessEnd().write(std::string(kFallbackLine) + "\n");
    endProcess(1);
  }
  std::string text = answer.take();
  text.push_back('\n');
  currentProcessEnd().write(text);
  endProcess(exitCode);
}

}  // namespace relay
