// errand-relay: one reminders request per run, answered with one JSON line.
#include <memory>

#include "relay/calendar_store.hpp"
#include "relay/driver.hpp"
#include "relay/errand/dispatch.hpp"

int main(int argc, char** argv) {
  relay::runBridgeProcess(
      argc, argv,
      {relay::BridgeKind::errand,
       [] { return std::make_unique<relay::CalendarStore>(relay::defaultStorePath()); },
       relay::dispatchErrandAction});
}
