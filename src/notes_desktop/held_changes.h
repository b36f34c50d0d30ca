// What the notes window has handed over that the store is not known to hold: the newest copy of
// each note it changed, with the base it was made on, and the notes it deleted. The window hands
// its changes over within moments of each key, before its own save; the program keeps them here
// and writes them itself, so an ending the page does not live through (a signal to the whole
// session takes its web process too) loses nothing the page had.
//
// The calls come one at a time, in the order the window made them (the in-order commands), and
// each hold is newer than every one before it. A write of the held changes moves nothing the
// window does not know about: when the window's next save names the base it had before, the base
// is taken to be the copy the program wrote for it, so the save replaces that copy rather than
// merging with it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "commands/task_pool.h"
#include "core/result.h"
#include "notes_file/page_merge.h"

namespace quillo::notes_desktop {

class HeldChanges {
 public:
  // The changes held at one moment, to be written.
  struct Taken {
    notes_file::PageSave save;  // bases moved over the program's own writes
    std::uint64_t through = 0;  // the last hold they include
  };

  // Keeps the window's changes, each replacing what was held for its note; the hold's number.
  std::uint64_t hold(const notes_file::PageSave& save);
  // All that is held, ready to write; none when nothing is.
  std::optional<Taken> take() const;
  // The held changes were written: those not held anew since are let go, and the notes written
  // as sent are remembered as the program's copies of the window's bases.
  void written(const Taken& taken, const notes_file::PageSaveWritten& outcome);

  // The window's own save, its bases moved over the program's own writes.
  notes_file::PageSave rebased(notes_file::PageSave save) const;
  // The window's save (its hold numbered `hold`) is stored: what it held is let go, and the
  // window's bases follow the store again.
  void saved_by_page(const notes_file::PageSave& save, std::uint64_t hold);

  bool empty() const;

 private:
  struct HeldNote {
    notes_file::Note note;
    std::optional<std::uint64_t> base;
    std::uint64_t hold = 0;
    std::size_t place = 0;  // in the window's order within its hold
  };
  struct HeldDeletion {
    std::optional<std::uint64_t> base;
    std::uint64_t hold = 0;
  };
  // A note the program wrote for the window: the base the window made it on, and its updatedAt.
  struct WrittenCopy {
    std::optional<std::uint64_t> page_base;
    std::uint64_t updated_at = 0;
  };
  std::optional<std::uint64_t> rebased_base(const std::string& id, std::optional<std::uint64_t> base) const;

  mutable std::mutex mutex_;
  std::uint64_t holds_ = 0;
  std::map<std::string, HeldNote> notes_;
  std::map<std::string, HeldDeletion> deleted_;
  std::map<std::string, WrittenCopy> written_;
};

// The program's one set of held changes.
HeldChanges& held_changes();

// Writes what is held, when anything is: the window's changes as it last handed them over. With
// LockWait::None a lock another program holds fails it at once (the changes stay held). One
// write at a time: the program's end may come while a later write is under way.
Status write_held_changes(notes_file::os::LockWait lock_wait);

// Writes what is held unless the last write was too recent: a hand-over comes at every burst of
// keys, and a write of a large store takes a while. When it is too recent, one later write is
// queued in order on `pool` for when the gap has passed, so the last hand-over is written even
// when no save or hand-over follows it.
void write_held_changes_when_due(commands::TaskPool& pool);

}  // namespace quillo::notes_desktop
