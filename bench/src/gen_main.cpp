// relay-bench-gen: writes the benchmark's iCalendar data below a folder.
//   relay-bench-gen --out DIR [--quick] [--seed N]
// The same seed and sizes always give byte-identical files.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "relay/bench/workload.hpp"

namespace {

// Seed used when --seed is not given. Together with the sizes, it fixes the generated bytes.
constexpr std::uint64_t kDefaultSeed = 20250701;

int usage() {
  std::fputs("usage: relay-bench-gen --out DIR [--quick] [--seed N]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::uint64_t seed = kDefaultSeed;
  relay::bench::WorkloadSizes sizes;
  // Options may come in any order, and a later --out or --seed replaces an earlier one. Each takes
  // the next argument only when one exists; otherwise it falls through to the usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--out" && hasValue) {
      out = argv[++i];
    } else if (argument == "--seed" && hasValue) {
      const std::string_view text = argv[++i];
      // The whole text must read as an unsigned 64-bit decimal. A trailing character as in "12x",
      // a sign, or an overflow prints usage and exits with 2.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
      if (error != std::errc{} || end != text.data() + text.size()) return usage();
    } else if (argument == "--quick") {
      // --quick shrinks only the item counts; the numbers of calendars and lists and the year span
      // keep their defaults.
      sizes.singleEvents = 300;
      sizes.series = 20;
      sizes.reminders = 300;
    } else {
      return usage();
    }
  }
  // --out is required; without it nothing is generated.
  if (out.empty()) return usage();
  try {
    // Events are written before reminders. An exception from either ends the run with status 1,
    // and the event files may already be on disk by then.
    writeGeneratedData(relay::bench::generateEventCalendars(sizes, seed), out, "events");
    writeGeneratedData(relay::bench::generateReminderLists(sizes, seed), out, "reminders");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "relay-bench-gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
