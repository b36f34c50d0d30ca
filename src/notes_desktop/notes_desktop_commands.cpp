#include "notes_desktop/notes_desktop_commands.h"

#include "notes_desktop/held_changes.h"
#include "notes_desktop/notes_window.h"
#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"
#include "notes_file/page_merge.h"
#include "notes_file/store.h"

namespace quillo::notes_file {

// The dispatcher's readers for the records the commands take, by the store's own rules.
Result<Note> read_json(const OrderedJson& value, commands::Tag<Note>) { return note_from_json(value); }
Result<UpdateNoteInput> read_json(const OrderedJson& value, commands::Tag<UpdateNoteInput>) {
  return update_note_input_from_json(value);
}
Result<NoteBaseEntry> read_json(const OrderedJson& value, commands::Tag<NoteBaseEntry>) {
  commands::RecordReader reader(value, "NoteBaseEntry");
  NoteBaseEntry entry;
  reader.required("id", entry.id).required("updatedAt", entry.updated_at);
  return reader.finish(entry);
}

}  // namespace quillo::notes_file

namespace quillo::notes_desktop {

using namespace notes_file;
using OptionalText = std::optional<std::string>;
using OptionalLimit = std::optional<std::uint64_t>;

namespace {

// Which content notes.json holds, so the notes window fetches the list only when it changed; or
// why it cannot be read, with the place of a fault in its text.
OrderedJson notes_store_state() {
  auto revision = notes_file_revision();
  if (revision) return OrderedJson{{"revision", *revision}};
  OrderedJson unreadable = OrderedJson::object();
  if (auto file = notes_file_path()) unreadable["file"] = file->string();
  if (auto placed = placed_error(revision.error())) {
    unreadable["reason"] = placed->reason;
    unreadable["line"] = placed->line;
    unreadable["column"] = placed->column;
  } else {
    unreadable["reason"] = revision.error();
  }
  return OrderedJson{{"revision", nullptr}, {"unreadable", std::move(unreadable)}};
}

// The answer of a merged save that could not write: the file, the system's reason, and whether
// another program holds the lock. The window keeps its changes and tries again.
OrderedJson unsaved_answer(const WriteFailure& failure) {
  return OrderedJson{{"unsaved", {{"file", failure.file}, {"reason", failure.reason}, {"busy", failure.busy}}}};
}

Result<OrderedJson> save_merged_from_page(PageSave save) {
  HeldChanges& held = held_changes();
  const std::uint64_t hold = held.hold(save);
  WriteFailure failure;
  auto written = save_page_notes_merged(held.rebased(save), {os::LockWait::None, &failure});
  if (!written) {
    if (failure.file.empty()) return std::move(written).take_error();
    return unsaved_answer(failure);
  }
  held.saved_by_page(save, hold);
  return OrderedJson{{"revision", written->revision},
                     {"before", written->revision_before},
                     {"merged", OrderedJson(written->merged)}};
}

}  // namespace

commands::CommandRows notes_desktop_command_rows() {
  using namespace commands;
  return {
      command("open_notes_window", RunsOn::EventLoop, params(app()),
              [](framework::App& app) { return show_notes_window(app); }),
      command("quillo_notes_list", RunsOn::InOrder,
              params(arg<OptionalText>("folder"), arg<OptionalText>("tag"), arg<OptionalLimit>("limit"),
                     arg<OptionalText>("cursor")),
              [](OptionalText folder, OptionalText tag, OptionalLimit limit, OptionalText cursor) {
                return list_notes_view(folder, tag, limit, cursor);
              }),
      command("quillo_notes_read", RunsOn::InOrder, params(arg<std::string>("id")),
              [](std::string id) { return find_note_view(id); }),
      command("quillo_notes_create", RunsOn::InOrder,
              params(app(), arg<std::string>("title"), arg<std::string>("content"), arg<OptionalText>("folder"),
                     arg<std::optional<std::vector<std::string>>>("tags"), arg<OptionalText>("parentId")),
              [](framework::App& app, std::string title, std::string content, OptionalText folder,
                 std::optional<std::vector<std::string>> tags, OptionalText parent_id) {
                return create_note_and_notify(
                    {std::move(title), std::move(content), std::move(folder), std::move(tags), std::move(parent_id)},
                    store_changed_emitter(app));
              }),
      command("quillo_notes_update", RunsOn::InOrder, params(app(), arg<UpdateNoteInput>("payload")),
              [](framework::App& app, UpdateNoteInput payload) {
                return update_note_and_notify(payload, store_changed_emitter(app));
              }),
      command("quillo_notes_search", RunsOn::InOrder, params(arg<std::string>("query"), arg<OptionalLimit>("limit")),
              [](std::string query, OptionalLimit limit) { return search_notes_view(query, limit); }),
      // With a base, the notes window's merged save of what it changed, which never waits for
      // another program's lock (the window keeps its changes and tries again); without one, the
      // list replaces notes.json exactly.
      command("quillo_notes_save_all", RunsOn::InOrder,
              params(arg<std::vector<Note>>("notes"), arg<std::optional<std::vector<NoteBaseEntry>>>("base"),
                     arg<std::optional<std::vector<std::string>>>("deleted")),
              [](std::vector<Note> notes, std::optional<std::vector<NoteBaseEntry>> base,
                 std::optional<std::vector<std::string>> deleted) -> Result<OrderedJson> {
                if (!base) {
                  if (Status saved = save_notes_file(notes); !saved) return std::move(saved).take_error();
                  return OrderedJson(nullptr);
                }
                return save_merged_from_page(
                    {std::move(notes), std::move(*base), deleted ? std::move(*deleted) : std::vector<std::string>{}});
              }),
      // The window's changes as they stand, handed over at every burst of keys ahead of its save:
      // held, and written now or once the last write is not too recent.
      command("quillo_notes_keep", RunsOn::InOrder,
              params(pool(), arg<std::vector<Note>>("notes"), arg<std::vector<NoteBaseEntry>>("base"),
                     arg<std::vector<std::string>>("deleted")),
              [](commands::TaskPool& pool, std::vector<Note> notes, std::vector<NoteBaseEntry> base,
                 std::vector<std::string> deleted) {
                held_changes().hold({std::move(notes), std::move(base), std::move(deleted)});
                write_held_changes_when_due(pool);
              }),
      command("quillo_notes_revision", RunsOn::InOrder, params(), [] { return notes_store_state(); }),
  };
}

}  // namespace quillo::notes_desktop
