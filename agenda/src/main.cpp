// agenda-relay: one calendar-event request per run, answered on standard output.
#include <memory>

#include "relay/agenda/dispatch.hpp"
#include "relay/calendar_store.hpp"
#include "relay/driver.hpp"

int main(int argc, char** argv) {
  relay::runBridgeProcess(
      argc, argv,
      {relay::BridgeKind::agenda,
       [] { return std::make_unique<relay::CalendarStore>(relay::defaultStorePath()); },
       relay::dispatchAgendaAction});
}
