#include "notes_desktop/held_changes.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace quillo::notes_desktop {

using notes_file::NoteBaseEntry;
using notes_file::PageSave;

namespace {

std::map<std::string, std::uint64_t> bases_of(const PageSave& save) {
  std::map<std::string, std::uint64_t> bases;
  for (const NoteBaseEntry& entry : save.base) bases.emplace(entry.id, entry.updated_at);
  return bases;
}

std::optional<std::uint64_t> base_of(const std::map<std::string, std::uint64_t>& bases, const std::string& id) {
  auto found = bases.find(id);
  if (found == bases.end()) return std::nullopt;
  return found->second;
}

void add_base(PageSave& save, const std::string& id, std::optional<std::uint64_t> base) {
  if (base) save.base.push_back({id, *base});
}

}  // namespace

std::uint64_t HeldChanges::hold(const PageSave& save) {
  std::lock_guard lock(mutex_);
  const std::uint64_t hold = ++holds_;
  const auto bases = bases_of(save);
  std::unordered_set<std::string> seen;
  for (std::size_t place = 0; place < save.notes.size(); ++place) {
    const notes_file::Note& note = save.notes[place];
    if (!seen.insert(note.id).second) continue;  // the window's first copy of an id is the one saved
    notes_[note.id] = HeldNote{note, base_of(bases, note.id), hold, place};
    deleted_.erase(note.id);
  }
  for (const std::string& id : save.deleted) {
    notes_.erase(id);
    deleted_[id] = HeldDeletion{base_of(bases, id), hold};
  }
  return hold;
}

std::optional<std::uint64_t> HeldChanges::rebased_base(const std::string& id, std::optional<std::uint64_t> base) const {
  auto copy = written_.find(id);
  if (copy != written_.end() && copy->second.page_base == base) return copy->second.updated_at;
  return base;
}

std::optional<HeldChanges::Taken> HeldChanges::take() const {
  std::lock_guard lock(mutex_);
  if (notes_.empty() && deleted_.empty()) return std::nullopt;
  std::vector<const std::pair<const std::string, HeldNote>*> ordered;
  for (const auto& entry : notes_) ordered.push_back(&entry);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    // Newer holds first, as the window puts its newest notes first.
    return std::tie(b->second.hold, a->second.place) < std::tie(a->second.hold, b->second.place);
  });
  Taken taken;
  taken.through = holds_;
  for (const auto* entry : ordered) {
    taken.save.notes.push_back(entry->second.note);
    add_base(taken.save, entry->first, rebased_base(entry->first, entry->second.base));
  }
  for (const auto& [id, deletion] : deleted_) {
    taken.save.deleted.push_back(id);
    add_base(taken.save, id, rebased_base(id, deletion.base));
  }
  return taken;
}

void HeldChanges::written(const Taken& taken, const notes_file::PageSaveWritten& outcome) {
  std::lock_guard lock(mutex_);
  std::unordered_set<std::string> merged;
  for (const notes_file::Note& note : outcome.merged) merged.insert(note.id);
  for (const notes_file::Note& note : taken.save.notes) {
    auto held = notes_.find(note.id);
    // The window's base for the note, as it will name it in its next save.
    std::optional<std::uint64_t> page_base;
    if (held != notes_.end()) page_base = held->second.base;
    else if (auto copy = written_.find(note.id); copy != written_.end()) page_base = copy->second.page_base;
    if (merged.contains(note.id)) written_.erase(note.id);  // the store holds more than the window knows
    else written_[note.id] = WrittenCopy{page_base, note.updated_at};
    if (held != notes_.end() && held->second.hold <= taken.through) notes_.erase(held);
  }
  for (const std::string& id : taken.save.deleted) {
    auto held = deleted_.find(id);
    if (held != deleted_.end() && held->second.hold <= taken.through) deleted_.erase(held);
  }
}

PageSave HeldChanges::rebased(PageSave save) const {
  std::lock_guard lock(mutex_);
  auto bases = bases_of(save);
  save.base.clear();
  std::unordered_set<std::string> named;
  auto rebase = [&](const std::string& id) {
    if (named.insert(id).second) add_base(save, id, rebased_base(id, base_of(bases, id)));
  };
  for (const notes_file::Note& note : save.notes) rebase(note.id);
  for (const std::string& id : save.deleted) rebase(id);
  return save;
}

void HeldChanges::saved_by_page(const PageSave& save, std::uint64_t hold) {
  std::lock_guard lock(mutex_);
  for (const notes_file::Note& note : save.notes) {
    written_.erase(note.id);
    if (auto held = notes_.find(note.id); held != notes_.end() && held->second.hold <= hold) notes_.erase(held);
  }
  for (const std::string& id : save.deleted) {
    written_.erase(id);
    if (auto held = deleted_.find(id); held != deleted_.end() && held->second.hold <= hold) deleted_.erase(held);
  }
}

bool HeldChanges::empty() const {
  std::lock_guard lock(mutex_);
  return notes_.empty() && deleted_.empty();
}

HeldChanges& held_changes() {
  // Never destroyed: a command on the pool may still hold changes while the process exits.
  static HeldChanges& held = *new HeldChanges();
  return held;
}

namespace {

// Held from the take to the written: HeldChanges takes its calls one at a time.
std::mutex one_write;
std::mutex writes_mutex;
std::chrono::steady_clock::time_point last_write_end;
std::chrono::steady_clock::duration last_write_time{};
bool later_write_queued = false;
// A write every so often at most, and never more than a third of the time.
constexpr auto kLeastGap = std::chrono::milliseconds(250);

}  // namespace

Status write_held_changes(notes_file::os::LockWait lock_wait) {
  std::lock_guard writing(one_write);
  HeldChanges& held = held_changes();
  auto taken = held.take();
  if (!taken) return {};
  const auto started = std::chrono::steady_clock::now();
  auto written = notes_file::save_page_notes_merged(taken->save, {lock_wait, nullptr});
  {
    std::lock_guard lock(writes_mutex);
    last_write_end = std::chrono::steady_clock::now();
    last_write_time = last_write_end - started;
  }
  if (!written) return std::move(written).take_error();
  held.written(*taken, *written);
  return {};
}

void write_held_changes_when_due(commands::TaskPool& pool) {
  if (held_changes().empty()) return;
  {
    std::lock_guard lock(writes_mutex);
    auto gap = std::max<std::chrono::steady_clock::duration>(kLeastGap, 2 * last_write_time);
    auto due = last_write_end + gap;
    if (std::chrono::steady_clock::now() < due) {
      if (later_write_queued) return;
      later_write_queued = true;
      // The wait is on the pool, not in the in-order queue: the notes commands go on meanwhile,
      // and the program's end, which waits for that queue, does not wait for the gap.
      pool.submit([&pool, due] {
        std::this_thread::sleep_until(due);
        pool.submit_in_order([&pool] {
          {
            std::lock_guard lock(writes_mutex);
            later_write_queued = false;
          }
          write_held_changes_when_due(pool);
        });
      });
      return;
    }
  }
  // A failure leaves the changes held: the window's own save reports it, and the next hand-over
  // or the program's end writes them again.
  (void)write_held_changes(notes_file::os::LockWait::None);
}

}  // namespace quillo::notes_desktop
