// Reading notes.json: our store's load and its strict reader against simdjson's DOM parser on the
// same bytes (simdjson is linked into this benchmark only).
//
//   notes_read_bench <notes.json> [rounds, default 30]
//
// Each round runs every measurement once, in a rotating order, so that a burst of load from the
// other processes on the machine falls on all of them alike. Each measurement reports the median
// and the minimum wall time (the minimum is the run least disturbed), the median processor time
// of its thread (which a busy machine disturbs less) and the median page faults; the ratios are
// taken for all three.
//
//   load            load_notes_file in this process: open, read, validate, parse into notes. The
//                   rounds alternate between two folders holding copies of the file, so the
//                   parsed-list cache never serves one; each load replaces the list before.
//   read            opening and reading the file into the store's buffer alone.
//   parse           the reader alone (UTF-8 check and parse) on the bytes in memory.
//   simdjson        a reused dom::parser on the same bytes, padded as it requires (its best case).
//   first_load      load_notes_file as the first read of a new process of this program, with all
//                   the fresh memory a new process faults in.
//   simdjson_first  simdjson in a new process likewise: padded_string::load and a new parser.
// The first reads are timed inside the child. Where a page fault is dear (a virtual machine
// short of free memory) they are mostly page faults, for both readers.
//
// Every result is let go only after the next measurement, outside the time taken: what is timed
// is the reading, not the freeing of the list read before.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string>
#include <thread>
#include <vector>

#include "notes_file/file_system.h"
#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
  double faults = 0;  // minor and major
};

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double thread_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

Sample measure(const std::function<void()>& run) {
  const double faults = thread_faults();
  const double cpu = thread_cpu_ms();
  const auto start = Clock::now();
  run();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), thread_cpu_ms() - cpu,
          thread_faults() - faults};
}

// A run gives its sample, or nothing when it failed.
struct Measurement {
  std::string name;
  std::function<std::optional<Sample>(int round)> run;
  std::vector<Sample> samples;

  std::vector<double> values(double Sample::*field) const {
    std::vector<double> out;
    for (const Sample& sample : samples) out.push_back(sample.*field);
    std::sort(out.begin(), out.end());
    return out;
  }
  double median(double Sample::*field) const { return values(field)[samples.size() / 2]; }
  double minimum(double Sample::*field) const { return values(field).front(); }
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The child's side: one first read of the file, its sample printed as "wall cpu faults".
int first_read_child(std::string_view reader, const char* path) {
  bool ok = false;
  const Sample sample = measure([&] {
    if (reader == "ours") {
      ::setenv("QUILLO_NOTES_DATA_DIR", std::filesystem::path(path).parent_path().c_str(), 1);
      auto loaded = quillo::notes_file::load_notes_file();
      ok = loaded && !(*loaded)->empty();
    } else {
      simdjson::padded_string padded;
      simdjson::dom::parser parser;
      simdjson::dom::element element;
      ok = simdjson::padded_string::load(path).get(padded) == simdjson::SUCCESS &&
           parser.parse(padded).get(element) == simdjson::SUCCESS;
    }
  });
  if (!ok) return 1;
  std::printf("%f %f %f\n", sample.wall_ms, sample.cpu_ms, sample.faults);
  return 0;
}

std::optional<Sample> run_first_read_child(const char* reader, const std::filesystem::path& file) {
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --first-read " + reader + " '" +
                              file.string() + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return std::nullopt;
  Sample sample;
  const bool read = std::fscanf(child, "%lf %lf %lf", &sample.wall_ms, &sample.cpu_ms, &sample.faults) == 3;
  if (::pclose(child) != 0 || !read) return std::nullopt;
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--first-read") return first_read_child(argv[2], argv[3]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: notes_read_bench <notes.json> [rounds]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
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
  simdjson::dom::parser reused_parser;
  const simdjson::padded_string padded(text);

  // A run in this process gives what it read, or nothing when it failed; the result is kept
  // until the measurement's next run has been timed, and let go outside the time taken.
  std::vector<Measurement> measurements;
  auto here = [&](const char* name, std::function<std::shared_ptr<const void>(int round)> run) {
    auto kept = std::make_shared<std::shared_ptr<const void>>();
    measurements.push_back({name, [run, kept, &failed](int round) -> std::optional<Sample> {
                              std::shared_ptr<const void> result;
                              Sample sample = measure([&] { result = run(round); });
                              if (!result) {
                                failed = true;
                                return std::nullopt;
                              }
                              *kept = std::move(result);
                              return sample;
                            }, {}});
  };
  auto in_child = [&](const char* name, const char* reader) {
    measurements.push_back({name, [reader, &folders, &failed](int round) {
                              auto sample = run_first_read_child(reader, folders[round % 2] / "notes.json");
                              if (!sample) failed = true;
                              return sample;
                            }, {}});
  };
  here("load", [&](int round) -> std::shared_ptr<const void> {
    ::setenv("QUILLO_NOTES_DATA_DIR", folders[round % 2].c_str(), 1);
    auto loaded = quillo::notes_file::load_notes_file();
    if (!loaded) return nullptr;
    notes = (*loaded)->size();
    return *loaded;
  });
  here("read", [&](int round) -> std::shared_ptr<const void> {
    auto opened = quillo::notes_file::os::open_existing(folders[round % 2] / "notes.json");
    if (!opened || !*opened) return nullptr;
    auto bytes = (*opened)->read_bytes();
    if (!bytes || bytes->view().size() != text.size()) return nullptr;
    return std::make_shared<quillo::notes_file::os::FileBytes>(std::move(bytes.value()));
  });
  here("parse", [&](int) -> std::shared_ptr<const void> {
    auto parsed = quillo::notes_file::parse_notes_json(text);
    if (!parsed) return nullptr;
    return std::make_shared<std::vector<quillo::notes_file::Note>>(std::move(parsed.value()));
  });
  here("simdjson", [&](int) -> std::shared_ptr<const void> {
    simdjson::dom::element element;
    if (reused_parser.parse(padded).get(element) != simdjson::SUCCESS) return nullptr;
    return std::make_shared<int>(0);
  });
  in_child("first_load", "ours");
  in_child("simdjson_first", "simdjson");

  // One warm-up round, untimed.
  for (auto& measurement : measurements) (void)measurement.run(1);
  const std::string load_before = load_average();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < measurements.size(); ++k) {
      Measurement& measurement = measurements[(k + static_cast<std::size_t>(round)) % measurements.size()];
      if (auto sample = measurement.run(round)) measurement.samples.push_back(*sample);
    }
  }
  std::filesystem::remove_all(root);
  if (failed) {
    std::fprintf(stderr, "a read failed\n");
    return 1;
  }

  const double megabytes = static_cast<double>(text.size()) / 1e6;
  std::printf("notes=%zu bytes=%zu rounds=%d cores=%u loadavg_before=\"%s\" loadavg_after=\"%s\"\n", notes,
              text.size(), rounds, std::thread::hardware_concurrency(), load_before.c_str(), load_average().c_str());
  for (const auto& m : measurements)
    std::printf("  %-15s median_ms=%7.2f min_ms=%7.2f cpu_median_ms=%7.2f faults_median=%6.0f median_MBps=%5.0f\n",
                m.name.c_str(), m.median(&Sample::wall_ms), m.minimum(&Sample::wall_ms), m.median(&Sample::cpu_ms),
                m.median(&Sample::faults), megabytes / (m.median(&Sample::wall_ms) / 1000));
  auto find = [&](std::string_view name) -> const Measurement& {
    return *std::find_if(measurements.begin(), measurements.end(), [&](const Measurement& m) { return m.name == name; });
  };
  for (auto [ours, theirs] : {std::pair{"load", "simdjson"}, {"parse", "simdjson"}, {"first_load", "simdjson_first"}}) {
    const Measurement& a = find(ours);
    const Measurement& b = find(theirs);
    std::printf("  %s/%s median=%.2f min=%.2f cpu_median=%.2f\n", ours, theirs,
                a.median(&Sample::wall_ms) / b.median(&Sample::wall_ms),
                a.minimum(&Sample::wall_ms) / b.minimum(&Sample::wall_ms),
                a.median(&Sample::cpu_ms) / b.median(&Sample::cpu_ms));
  }
  return 0;
}
