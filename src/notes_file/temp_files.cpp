/*
 * Holds the steps around replacing a file through a temporary one beside it that need no
 * particular system. Each temporary name carries its writer's process id, so next_temp_name and
 * temp_file_writer are two halves of one format: the cleanup reads the id back and removes a file
 * only when that process is not running. The lock wait polls a try_lock given by the caller and so
 * knows nothing of how the lock is taken. The hook and the name counter are shared by the threads
 * of the process.
 */
#include "notes_file/temp_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "notes_file/file_system.h"

namespace quillo::notes_file::os {
namespace {

// Held while the hook runs as well as while it is replaced, so a hook must not call
// set_before_replace_hook itself: the mutex is not recursive.
std::mutex hook_mutex;
// Never destroyed: a write may still be under way on another thread while the process exits.
std::function<void()>& before_replace_hook = *new std::function<void()>();
std::atomic<std::uint64_t> temp_counter{0};

}  // namespace

void set_before_replace_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  before_replace_hook = std::move(hook);
}

namespace detail {

Error not_a_regular_file(const std::filesystem::path& path, std::string_view kind) {
  return err("Cannot use " + path.string() + ": it is " + std::string(kind) + ", not a regular file");
}

Error lock_held_elsewhere(const std::filesystem::path& lock_path, int wait_ms) {
  if (wait_ms <= 0) return err("Another program holds " + lock_path.string());
  return err("Another program holds " + lock_path.string() + " and did not let go of it within " +
             std::to_string(wait_ms / 1000) + " seconds");
}

Status wait_for_lock(const std::filesystem::path& lock_path, int wait_ms, const std::function<Result<bool>()>& try_lock,
                     bool* held_elsewhere) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    auto taken = try_lock();
    if (!taken) return std::move(taken).take_error();
    if (*taken) return {};
    // Checked after the attempt, so a wait of 0 still tries once. The flag is set only on this
    // path, which tells a timeout from a failure of try_lock; it is never cleared, so the caller
    // initialises it.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (held_elsewhere) *held_elsewhere = true;
      return lock_held_elsewhere(lock_path, wait_ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMs));
  }
}

void run_before_replace_hook() {
  std::lock_guard lock(hook_mutex);
  if (before_replace_hook) before_replace_hook();
}

std::string next_temp_name(const std::filesystem::path& target, std::uint64_t pid) {
  // For notes.json, process 4120 and the first call: ".notes.json.4120-1.tmp". The atomic counter
  // keeps the names of two threads apart.
  return "." + target.filename().string() + "." + std::to_string(pid) + "-" +
         std::to_string(temp_counter.fetch_add(1) + 1) + ".tmp";
}

std::optional<std::uint64_t> temp_file_writer(const std::filesystem::path& target, std::string_view name) {
  const std::string prefix = "." + target.filename().string() + ".";
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
  name = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto all_digits = [](std::string_view text) {
    // Nineteen digits are at most 9,999,999,999,999,999,999, which fits 64 bits, so the
    // std::stoull below cannot throw.
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
  return std::stoull(std::string(name.substr(0, dash)));
}

void remove_temp_files_of_ended_writers(const std::filesystem::path& path,
                                        const std::function<bool(std::uint64_t)>& process_is_running) {
  auto resolved = follow_links(path);
  if (!resolved) return;
  std::filesystem::path folder = resolved->parent_path();
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? std::filesystem::path(".") : folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    auto writer = temp_file_writer(*resolved, entry.path().filename().string());
    // A process id that now belongs to another running program keeps the file. A failed removal is
    // passed over and the loop goes on.
    if (writer && !process_is_running(*writer)) std::filesystem::remove(entry.path(), error);
  }
}

Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  // The bound ends a chain of links that leads back to itself.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    // A path that cannot be examined, a missing file among them, is the end of the chain and not
    // an error.
    if (error || !std::filesystem::is_symlink(status)) return path;
    std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) return err(error.message());
    // A relative link counts from the folder that holds it: /a/n.json naming ../b/n.json becomes
    // /a/../b/n.json.
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return err(std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

}  // namespace detail
}  // namespace quillo::notes_file::os
