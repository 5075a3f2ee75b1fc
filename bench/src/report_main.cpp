// relay-bench-report RESULTS.tsv: prints the figures and the goals as
// Markdown tables. Exit status 1 when the file cannot be read or holds a line
// that is not a record; the goals themselves do not change the status.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "relay/bench/report.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: relay-bench-report RESULTS.tsv\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::fprintf(stderr, "relay-bench-report: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<relay::bench::Record> records;
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) continue;
    auto record = relay::bench::parseRecord(line);
    if (!record) {
      std::fprintf(stderr, "relay-bench-report: not a record: %s\n", line.c_str());
      return 1;
    }
    records.push_back(std::move(*record));
  }
  std::fputs(relay::bench::formatReport(records).c_str(), stdout);
  return 0;
}
