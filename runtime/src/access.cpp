#include "relay/access.hpp"

#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <string_view>

#include "relay/answer.hpp"

namespace relay {
namespace {

constexpr std::array<std::string_view, 5> kStatusTexts{"notDetermined", "restricted", "denied",
                                                       "fullAccess", "writeOnly"};

// The refusal codes of one bridge's check. fullAccess passes; notDetermined
// and every value outside the status table ask the store.
struct AccessRule {
  EntityType type;
  std::string_view deniedCode;     // restricted, denied, refused by the user
  std::string_view writeOnlyCode;  // writeOnly
};

constexpr AccessRule kCalendarRule{EntityType::event, "calendar_permission_denied",
                                   "calendar_permission_write_only"};
constexpr AccessRule kRemindersRule{EntityType::reminder, "reminders_permission_denied",
                                    "reminders_permission_denied"};

// Asks the store for full access and blocks until its completion arrives, on
// whichever thread the store calls it; there is no time limit, since a person
// may be deciding. Only the first call counts. The completion alone owns the
// promise: a store that drops the completion without calling it ends the wait
// with an error instead of leaving the request hanging.
void askForFullAccess(Store& store, const AccessRule& rule) {
  struct Outcome {
    std::promise<bool> granted;
    std::atomic<bool> settled{false};
  };
  auto outcome = std::make_shared<Outcome>();
  auto answer = outcome->granted.get_future();
  store.requestFullAccess(rule.type,
                          [outcome = std::move(outcome)](bool granted, std::exception_ptr error) {
                            if (outcome->settled.exchange(true)) return;
                            // An error wins over the granted flag.
                            if (error) {
                              outcome->granted.set_exception(error);
                            } else {
                              outcome->granted.set_value(granted);
                            }
                          });
  bool granted = false;
  try {
    granted = answer.get();
  } catch (const std::future_error& failure) {
    if (failure.code() != std::future_errc::broken_promise) throw;
    throw StoreError("The access request ended without an answer.");
  }
  if (!granted) throw BridgeError(std::string(rule.deniedCode));
}

void requestAccess(Store& store, const AccessRule& rule) {
  switch (store.authorizationStatus(rule.type)) {
    case auth::fullAccess:
      return;
    case auth::restricted:
    case auth::denied:
      throw BridgeError(std::string(rule.deniedCode));
    case auth::writeOnly:
      throw BridgeError(std::string(rule.writeOnlyCode));
    default:
      askForFullAccess(store, rule);
  }
}

}  // namespace

std::string authorizationStatusText(AuthStatus status) {
  if (status < 0 || static_cast<size_t>(status) >= kStatusTexts.size()) return "unknown";
  return std::string(kStatusTexts[static_cast<size_t>(status)]);
}

std::string authorizationStatusValue(Store& store) {
  return authorizationStatusText(store.authorizationStatus(EntityType::event));
}

std::string reminderAuthorizationStatusValue(Store& store) {
  return authorizationStatusText(store.authorizationStatus(EntityType::reminder));
}

void requestCalendarAccess(Store& store) { requestAccess(store, kCalendarRule); }

void requestRemindersAccess(Store& store) { requestAccess(store, kRemindersRule); }

}  // namespace relay
