// The running processes as /proc lists them.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "audio/own_processes.h"

namespace quillo::audio {
namespace {

// The whole text must be a number that fits 32 bits: "812" passes, while "self", "12a" and empty
// text give nothing. That is how running_processes tells process folders from the other entries of
// /proc.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "/proc/<pid>/stat": "<pid> (<name>) <state> <parent> …"; the name may hold blanks and
// parentheses, so it ends at the last ')'.
std::optional<RunningProcess> read_process(const std::filesystem::path& folder, std::uint32_t id) {
  std::ifstream in(folder / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t open = stat.find('(');
  std::size_t close = stat.rfind(')');
  // A process that ended since the folder was listed leaves the text empty, and it is skipped
  // here.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::size_t state = stat.find_first_not_of(' ', close + 1);
  if (state == std::string::npos) return std::nullopt;
  // In "42 (a b) S 7 1" the brackets are at 3 and 7, the state at 9 and the parent at 11, which
  // gives parent 7 and the name "a b".
  std::size_t parent_start = stat.find_first_not_of(' ', stat.find(' ', state));
  if (parent_start == std::string::npos) return std::nullopt;
  std::size_t parent_end = stat.find(' ', parent_start);
  auto parent = parse_number(std::string_view(stat).substr(parent_start, parent_end - parent_start));
  if (!parent) return std::nullopt;
  return RunningProcess{id, *parent, stat.substr(open + 1, close - open - 1)};
}

}  // namespace

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> table;
  std::error_code error;
  // The error_code overloads do not throw. If /proc cannot be opened the table stays empty; if a
  // later step fails, the processes read so far are returned.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    auto id = parse_number(it->path().filename().native());
    if (!id) continue;
    if (auto process = read_process(it->path(), *id)) table.push_back(std::move(*process));
  }
  return table;
}

}  // namespace quillo::audio
