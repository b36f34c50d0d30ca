// The notes store at 1,000 and 10,000 notes of realistic size: each note about 3 KB on disk
// (a title, 0.6-1.2 KB of Markdown with some accented text, its HTML, two versions, tags and a
// folder for some). Every operation works on a real notes.json in a temporary folder.
//
// "Fresh" runs have another writer replace the file before each operation, so the operation
// reads and parses the whole file; "unchanged" runs read a file the process has read before and
// that was just written, so the bytes are compared with the cached text; "settled" runs leave
// the file alone for longer than the cache's margin first, so its identity alone proves it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <thread>

#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"
#include "notes_file/store.h"
#include "notes_file/text.h"

namespace quillo::notes_file {
namespace {

const char* kWords[] = {"meeting", "project", "tea",     "garden", "budget", "quarterly", "review", "idea",
                        "draft",   "call",    "café",    "naïve",  "list",   "shopping",  "travel", "notes",
                        "Straße",  "plan",    "weekend", "book",   "movie",  "recipe",    "ΟΔΟΣ",   "todo"};

std::string paragraph(std::mt19937& random, std::size_t bytes) {
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  while (text.size() < bytes) {
    if (text.size() % 90 < 8 && !text.empty()) text += "\n- ";
    text += kWords[pick(random)];
    text += ' ';
  }
  return text;
}

std::vector<Note> make_notes(std::size_t count) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> body_size(600, 1200);
  std::vector<Note> notes;
  notes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Note note;
    note.id = "193cd9f7600" + std::to_string(i);
    note.title = "Note " + std::to_string(i) + " " + kWords[i % std::size(kWords)];
    note.markdown = "# " + *note.title + "\n\n" + paragraph(random, body_size(random));
    note.html = "<h1>" + *note.title + "</h1><p>" + note.markdown.substr(note.title->size() + 4) + "</p>";
    note.created_at = 1734321600000 + i * 1000;
    note.updated_at = note.created_at + (i * 7919) % 100000;
    if (i % 17 == 0) note.pinned_at = note.updated_at;
    for (int v = 0; v < 2; ++v)
      note.versions.push_back({note.id + "v" + std::to_string(v),
                               note.markdown.substr(0, previous_char_boundary(note.markdown, 400 + v * 200)), std::nullopt,
                               note.title, note.created_at + v, v ? "MCP update" : "Created", v ? "typed" : "created"});
    note.active_version_id = note.versions.back().id;
    if (i % 3 == 0) note.folder = "Work";
    note.tags = {kWords[i % 7], kWords[(i + 3) % 11]};
    notes.push_back(std::move(note));
  }
  return notes;
}

// A notes data folder holding `count` notes for the lifetime of one benchmark.
class BenchStore {
 public:
  explicit BenchStore(std::size_t count) : notes_(make_notes(count)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-notes-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    ::setenv("QUILLO_NOTES_DATA_DIR", folder_.c_str(), 1);
    rewrite();
  }
  ~BenchStore() { std::filesystem::remove_all(folder_); }
  // Replaces notes.json as the other program would, with one note's text changed.
  void rewrite() {
    notes_.front().markdown = "# Changed " + std::to_string(++round_);
    if (Status saved = save_notes_file(notes_); !saved) throw std::runtime_error(saved.error());
  }
  void settle() const { std::this_thread::sleep_for(std::chrono::milliseconds(3300)); }
  const std::vector<Note>& notes() const { return notes_; }
  std::size_t file_size() const { return std::filesystem::file_size(folder_ / "notes.json"); }

 private:
  std::vector<Note> notes_;
  std::filesystem::path folder_;
  int round_ = 0;
};

void report(benchmark::State& state, const BenchStore& store) {
  state.counters["file_MB"] = static_cast<double>(store.file_size()) / 1e6;
}

template <class Operation>
void run_fresh(benchmark::State& state, Operation operation) {
  BenchStore store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    store.rewrite();
    state.ResumeTiming();
    benchmark::DoNotOptimize(operation());
  }
  report(state, store);
}

template <class Operation>
void run_unchanged(benchmark::State& state, Operation operation) {
  BenchStore store(static_cast<std::size_t>(state.range(0)));
  benchmark::DoNotOptimize(operation());
  for (auto _ : state) benchmark::DoNotOptimize(operation());
  report(state, store);
}

template <class Operation>
void run_settled(benchmark::State& state, Operation operation) {
  BenchStore store(static_cast<std::size_t>(state.range(0)));
  store.settle();
  benchmark::DoNotOptimize(operation());  // the first read parses and fills the cache
  for (auto _ : state) benchmark::DoNotOptimize(operation());
  report(state, store);
}

auto list_first_page = [] { return list_notes_page({}, {}, {}, {}); };
auto list_folder_page = [] { return list_notes_page("Work", {}, 50, "100"); };
auto search_word = [] { return search_notes_ranked("quarterly", {}); };

void BM_ListFresh(benchmark::State& state) { run_fresh(state, list_first_page); }
void BM_ListUnchanged(benchmark::State& state) { run_unchanged(state, list_first_page); }
void BM_ListSettled(benchmark::State& state) { run_settled(state, list_first_page); }
void BM_ListFilteredSettled(benchmark::State& state) { run_settled(state, list_folder_page); }
void BM_SearchFresh(benchmark::State& state) { run_fresh(state, search_word); }
void BM_SearchUnchanged(benchmark::State& state) { run_unchanged(state, search_word); }
void BM_SearchSettled(benchmark::State& state) { run_settled(state, search_word); }

void BM_Create(benchmark::State& state) {
  BenchStore store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(create_note_record({"Title", "Some **markdown** body", "Work", {}, {}}));
  report(state, store);
}

void BM_Update(benchmark::State& state) {
  BenchStore store(static_cast<std::size_t>(state.range(0)));
  std::string id = store.notes()[store.notes().size() / 2].id;
  for (auto _ : state) benchmark::DoNotOptimize(update_note_record({id, "Changed", "New body"}));
  report(state, store);
}

void BM_SaveAll(benchmark::State& state) {
  BenchStore store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(save_notes_file(store.notes()));
  report(state, store);
}

// The parts of a cycle on their own.
void BM_ParseText(benchmark::State& state) {
  auto text = notes_file_text(make_notes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(parse_notes_json(*text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void BM_WriteText(benchmark::State& state) {
  auto notes = make_notes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(notes_file_text(notes));
}

#define SIZES ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ListFresh) SIZES;
BENCHMARK(BM_ListUnchanged) SIZES;
BENCHMARK(BM_ListSettled) SIZES;
BENCHMARK(BM_ListFilteredSettled) SIZES;
BENCHMARK(BM_SearchFresh) SIZES;
BENCHMARK(BM_SearchUnchanged) SIZES;
BENCHMARK(BM_SearchSettled) SIZES;
BENCHMARK(BM_Create) SIZES->Iterations(20);
BENCHMARK(BM_Update) SIZES->Iterations(20);
BENCHMARK(BM_SaveAll) SIZES->Iterations(20);
BENCHMARK(BM_ParseText) SIZES;
BENCHMARK(BM_WriteText) SIZES;

}  // namespace
}  // namespace quillo::notes_file
