#include <iostream>
#include <string>
#include <vector>

#include "relay/calendar_store.hpp"
#include "relay/store_tool.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return relay::runStoreTool(arguments, relay::defaultStorePath, std::cout, std::cerr);
}
