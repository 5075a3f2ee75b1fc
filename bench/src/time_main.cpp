// relay-bench-time: runs one command as fresh processes and records its figures.
//   relay-bench-time --workload W --program NAME --role ours|peer|floor
//                    --record RESULTS.tsv [--runs N] [--warmup N]
//                    [--answer-out FILE] [--expect-ok] -- COMMAND ARGS...
// Every run, warm-up included, must exit 0; with --expect-ok the answer must
// also say "ok":true, so that a benchmark never times an error answer. The
// first measured run's standard output goes to --answer-out (the floor's
// input). Output is streamed, never gathered: see measure.hpp on peak RSS.
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/bench/measure.hpp"
#include "relay/bench/report.hpp"

namespace {

using relay::bench::Record;
using relay::bench::RunResult;

struct Options {
  Record record;
  std::string recordPath;
  std::string answerPath;
  int runs = 15;
  int warmup = 1;
  bool expectOk = false;
  std::vector<std::string> command;
};

std::optional<int> readCount(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "--expect-ok") {
      options.expectOk = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (argument == "--workload") {
      options.record.workload = value;
    } else if (argument == "--program") {
      options.record.program = value;
    } else if (argument == "--role") {
      const auto role = relay::bench::roleFromName(value);
      if (!role) return std::nullopt;
      options.record.role = *role;
    } else if (argument == "--record") {
      options.recordPath = value;
    } else if (argument == "--answer-out") {
      options.answerPath = value;
    } else if (argument == "--runs" || argument == "--warmup") {
      const auto count = readCount(value);
      if (!count) return std::nullopt;
      (argument == "--runs" ? options.runs : options.warmup) = *count;
    } else {
      return std::nullopt;
    }
  }
  for (++i; i < argc; ++i) options.command.emplace_back(argv[i]);
  if (options.command.empty() || options.record.workload.empty() ||
      options.record.program.empty() || options.recordPath.empty() || options.runs < 1) {
    return std::nullopt;
  }
  return options;
}

// One run; its output goes to `answer` when that is open. Empty when the run
// is acceptable, else what is wrong with it.
std::string measureRun(const Options& options, std::ofstream& answer, RunResult& result) {
  relay::bench::SubstringWatch okWatch(R"("ok":true)");
  std::string head;  // the start of the output, to show when the run is refused
  result = relay::bench::runOnce(options.command, [&](std::string_view piece) {
    okWatch.feed(piece);
    if (head.size() < 400) head.append(piece.substr(0, 400 - head.size()));
    if (answer.is_open()) answer.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
  if (result.exitStatus != 0)
    return "exit status " + std::to_string(result.exitStatus) + "; " + head;
  if (options.expectOk && !okWatch.found()) return "not an ok answer: " + head;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(
        "usage: relay-bench-time --workload W --program NAME --role ours|peer|floor\n"
        "       --record FILE [--runs N] [--warmup N] [--answer-out FILE] [--expect-ok]\n"
        "       -- COMMAND ARGS...\n",
        stderr);
    return 2;
  }
  const auto& label = options->record;
  try {
    std::vector<RunResult> runs;
    for (int i = 0; i < options->warmup + options->runs; ++i) {
      std::ofstream answer;
      if (i == options->warmup && !options->answerPath.empty()) {
        answer.open(options->answerPath, std::ios::binary | std::ios::trunc);
      }
      RunResult run;
      if (const auto problem = measureRun(*options, answer, run); !problem.empty()) {
        std::fprintf(stderr, "relay-bench-time: %s %s: %s\n", label.workload.c_str(),
                     label.program.c_str(), problem.c_str());
        return 1;
      }
      if (answer.is_open() && !answer.flush()) {
        throw std::runtime_error("cannot write " + options->answerPath);
      }
      if (i >= options->warmup) runs.push_back(run);
    }
    Record record = label;
    record.summary = relay::bench::summarize(runs);
    std::ofstream results(options->recordPath, std::ios::app);
    results << formatRecord(record) << '\n';
    if (!results.flush()) throw std::runtime_error("cannot write " + options->recordPath);
    std::printf("%-20s %-22s median %9.2f ms  max %9.2f ms  peak RSS %7.1f MiB\n",
                record.workload.c_str(), record.program.c_str(), record.summary.medianMs,
                record.summary.maxMs, static_cast<double>(record.summary.peakRssKiB) / 1024.0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "relay-bench-time: %s %s: %s\n", label.workload.c_str(),
                 label.program.c_str(), error.what());
    return 1;
  }
  return 0;
}
