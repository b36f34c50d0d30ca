// Reading notes.json: our store's cold load and its strict reader against simdjson's DOM parser
// on the same bytes (simdjson is linked into this benchmark only).
//
//   notes_read_bench <notes.json> [runs, default 30]
//
// "load" is load_notes_file as a fresh process's first read does it: open, read, validate,
// parse into notes. The runs alternate between two folders holding copies of the file, so the
// parsed-list cache never serves one; the list a run read is freed after the next run. "parse" is the reader alone on the bytes in memory;
// "simdjson" is a reused dom::parser on the same bytes, padded as it requires. Prints the
// medians, the reader's speed and the ratios to simdjson.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <simdjson.h>
#include <string>
#include <vector>

#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each run's result is let go only after the next run, outside the time taken: what is timed is
// the reading, not the freeing of the list read before.
template <class F>
double median_ms(int runs, F&& run) {
  std::vector<double> times;
  decltype(run(0)) previous{};
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto result = run(i);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    previous = std::move(result);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: notes_read_bench <notes.json> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) {
    std::fprintf(stderr, "%s is empty or unreadable\n", argv[1]);
    return 1;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "quillo-read-bench-XXXXXX").string();
  const std::filesystem::path root = ::mkdtemp(pattern.data());
  const std::filesystem::path folders[2] = {root / "a", root / "b"};
  for (const auto& folder : folders) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(argv[1], folder / "notes.json");
  }
  std::size_t notes = 0;
  bool failed = false;
  const double load = median_ms(runs, [&](int i) {
    ::setenv("QUILLO_NOTES_DATA_DIR", folders[i % 2].c_str(), 1);
    auto loaded = quillo::notes_file::load_notes_file();
    if (!loaded) failed = true;
    else notes = (*loaded)->size();
    return loaded ? *loaded : quillo::notes_file::SharedNotes();
  });
  std::filesystem::remove_all(root);

  const double parse = median_ms(runs, [&](int) {
    auto parsed = quillo::notes_file::parse_notes_json(text);
    if (!parsed) failed = true;
    return parsed ? std::move(parsed).value() : std::vector<quillo::notes_file::Note>();
  });

  simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  const double simd = median_ms(runs, [&](int) {
    simdjson::dom::element root_element;
    if (parser.parse(padded).get(root_element) != simdjson::SUCCESS) failed = true;
    return 0;
  });
  if (failed) {
    std::fprintf(stderr, "a read failed\n");
    return 1;
  }

  const double megabytes = static_cast<double>(text.size()) / 1e6;
  std::printf("notes=%zu bytes=%zu load_ms=%.2f parse_ms=%.2f simdjson_dom_ms=%.2f parse_MBps=%.0f load_MBps=%.0f "
              "parse_ratio=%.2f load_ratio=%.2f\n",
              notes, text.size(), load, parse, simd, megabytes / (parse / 1000), megabytes / (load / 1000),
              parse / simd, load / simd);
  return 0;
}
