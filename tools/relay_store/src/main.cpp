#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "relay/calendar_store.hpp"
#include "relay/store_tool.hpp"

int main(int argc, char** argv) {
  // A write past the limit on file size then fails with EFBIG, which the
  // store reports, instead of killing the tool without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return relay::runStoreTool(arguments, relay::defaultStorePath, std::cout, std::cerr);
}
