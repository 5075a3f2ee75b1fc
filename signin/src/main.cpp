// signin-relay: one browser sign-in per run, answered with one JSON line.
#include <string>
#include <vector>

#include "relay/signin/gtk_session.hpp"
#include "relay/signin/quiet_process.hpp"
#include "relay/signin/session_runner.hpp"

int main(int argc, char** argv) {
  relay::signin::silenceProcessOutput();
  const std::vector<std::string> arguments(argv, argv + argc);
  const auto platform = relay::signin::makeGtkSessionPlatform();
  relay::signin::runSignIn(arguments, *platform);
}
