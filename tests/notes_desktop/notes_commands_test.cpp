// The notes commands as a page calls them: through the program's dispatcher, with real files.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "program/program_commands.h"
#include "framework/testing/testing_app.h"
#include "notes_desktop/held_changes.h"
#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"
#include "notes_test_support.h"

namespace quillo::notes_desktop {
namespace {

using framework::testing::TestingApp;
using notes_file::testing::TempNotesDir;

// Puts the same dispatcher the program uses behind a test app, so a call goes through real
// argument decoding and real command bodies. TestingApp::start returns a pair, and only its first
// member, the app, is kept.
std::shared_ptr<TestingApp> start_program_app() {
  framework::AppBuilder builder;
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  return TestingApp::start(builder, {}).first;
}

// parentId stands last here, while the tests that read the note back expect it right after id.
// That shows the answer is built in the record's own key order and is not the stored text echoed
// back.
const char* kStoredNote = R"({"id":"n1","markdown":"tea","title":"Tea","createdAt":5,"updatedAt":6,"parentId":"n0"})";

// Gives each test a fresh notes folder and a fresh app. held_changes() is reached without the app,
// so what a test leaves held there is not undone by building a new fixture.
class NotesCommands : public ::testing::Test {
 protected:
  // n1 comes first and its parent n0 second. The order matters: the list test passes cursor "1"
  // and expects n0 alone.
  void SetUp() override {
    dir_.write(std::string("[") + kStoredNote + R"(,{"id":"n0","createdAt":1,"updatedAt":1}])");
  }
  // Runs a command by name and gives back how it settled. If invoke has no answer, the failure is
  // recorded and a default Settled is returned, so the test goes on to its own checks instead of
  // reading an empty optional.
  framework::testing::Settled call(const std::string& name, const char* body) {
    auto settled = app_->invoke(name, OrderedJson::parse(body));
    EXPECT_TRUE(settled.has_value()) << name << " is no command";
    return settled.value_or(framework::testing::Settled{});
  }
  // Declared before app_, so the folder exists before the app starts and is removed only after the
  // app is gone.
  TempNotesDir dir_;
  std::shared_ptr<TestingApp> app_ = start_program_app();
};

// One call that must be refused while its arguments are decoded. rejection is compared whole, so a
// changed word in a message fails the case.
struct DecodingCase {
  // Becomes part of the gtest test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* command;
  const char* body;
  const char* rejection;
};

class Decoding : public NotesCommands, public ::testing::WithParamInterface<DecodingCase> {};

// The file text is taken before the call and compared after it, and no event may have gone out.
// Together these show that the refusal came before the command could write or announce a change.
TEST_P(Decoding, RejectsBeforeAnyBodyRuns) {
  std::string before = dir_.read();
  auto settled = call(GetParam().command, GetParam().body);
  EXPECT_FALSE(settled.resolved) << settled.value.dump();
  EXPECT_EQ(settled.value, OrderedJson(GetParam().rejection));
  EXPECT_EQ(dir_.read(), before);
  EXPECT_TRUE(app_->events().empty());
}

// Some cases have two faults, to pin the order in which arguments are read. With limit -1 and
// folder 3 the message names folder, and with content 5 and no title it names title. The number
// cases pin that 5.0 and 1e1 count as floating point although their values are whole, and that 1e1
// is shown as 10.0.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(
        DecodingCase{"list_negative_limit", "quillo_notes_list", R"({"limit":-1})",
                     "invalid args `limit` for command `quillo_notes_list`: invalid value: integer `-1`, expected u64"},
        DecodingCase{"list_fraction_limit", "quillo_notes_list", R"({"limit":2.5})",
                     "invalid args `limit` for command `quillo_notes_list`: invalid type: floating point `2.5`, expected u64"},
        DecodingCase{"list_whole_float_limit", "quillo_notes_list", R"({"limit":5.0})",
                     "invalid args `limit` for command `quillo_notes_list`: invalid type: floating point `5.0`, expected u64"},
        DecodingCase{"list_text_limit", "quillo_notes_list", R"({"limit":"10"})",
                     "invalid args `limit` for command `quillo_notes_list`: invalid type: string \"10\", expected u64"},
        DecodingCase{"list_folder_first", "quillo_notes_list", R"({"limit":-1,"folder":3})",
                     "invalid args `folder` for command `quillo_notes_list`: invalid type: integer `3`, expected a string"},
        DecodingCase{"read_without_id", "quillo_notes_read", "{}",
                     "invalid args `id` for command `quillo_notes_read`: command quillo_notes_read missing required key id"},
        DecodingCase{"read_null_id", "quillo_notes_read", R"({"id":null})",
                     "invalid args `id` for command `quillo_notes_read`: invalid type: null, expected a string"},
        DecodingCase{"search_limit_exponent", "quillo_notes_search", R"({"query":"tea","limit":1e1})",
                     "invalid args `limit` for command `quillo_notes_search`: invalid type: floating point `10.0`, expected u64"},
        DecodingCase{"create_without_content", "quillo_notes_create", R"({"title":"t"})",
                     "invalid args `content` for command `quillo_notes_create`: command quillo_notes_create missing required key content"},
        DecodingCase{"create_title_is_read_first", "quillo_notes_create", R"({"content":5})",
                     "invalid args `title` for command `quillo_notes_create`: command quillo_notes_create missing required key title"},
        DecodingCase{"create_tags_not_a_list", "quillo_notes_create", R"({"title":"t","content":"c","tags":"x"})",
                     "invalid args `tags` for command `quillo_notes_create`: invalid type: string \"x\", expected a sequence"},
        DecodingCase{"update_without_payload", "quillo_notes_update", R"({"id":"n1"})",
                     "invalid args `payload` for command `quillo_notes_update`: command quillo_notes_update missing required key payload"},
        DecodingCase{"update_payload_without_id", "quillo_notes_update", R"({"payload":{"title":"t"}})",
                     "invalid args `payload` for command `quillo_notes_update`: missing field `id`"},
        DecodingCase{"update_payload_not_an_object", "quillo_notes_update", R"({"payload":"n1"})",
                     "invalid args `payload` for command `quillo_notes_update`: invalid type: string \"n1\", expected struct UpdateNoteInput"},
        DecodingCase{"update_tags_of_numbers", "quillo_notes_update", R"({"payload":{"id":"n1","tags":[1]}})",
                     "invalid args `payload` for command `quillo_notes_update`: invalid type: integer `1`, expected a string"},
        DecodingCase{"save_all_not_a_list", "quillo_notes_save_all", R"({"notes":{}})",
                     "invalid args `notes` for command `quillo_notes_save_all`: invalid type: map, expected a sequence"},
        DecodingCase{"save_all_note_without_created", "quillo_notes_save_all", R"({"notes":[{"id":"a","updatedAt":1}]})",
                     "invalid args `notes` for command `quillo_notes_save_all`: missing field `createdAt`"},
        DecodingCase{"save_all_null_markdown", "quillo_notes_save_all",
                     R"({"notes":[{"id":"a","createdAt":1,"updatedAt":1,"markdown":null}]})",
                     "invalid args `notes` for command `quillo_notes_save_all`: invalid type: null, expected a string"},
        DecodingCase{"save_all_base_without_updated", "quillo_notes_save_all", R"({"notes":[],"base":[{"id":"a"}]})",
                     "invalid args `base` for command `quillo_notes_save_all`: missing field `updatedAt`"},
        DecodingCase{"save_all_deleted_of_numbers", "quillo_notes_save_all", R"({"notes":[],"base":[],"deleted":[1]})",
                     "invalid args `deleted` for command `quillo_notes_save_all`: invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null limit or folder must act as if the key were not sent, instead of being refused as the
// wrong type. Cursor "1" skips the first stored note, n1, which leaves n0. The list ends there, so
// nextCursor is null.
TEST_F(NotesCommands, ListAnswersTheRecordFormAndNullMeansAbsent) {
  auto settled = call("quillo_notes_list", R"({"limit":null,"folder":null,"cursor":"1"})");
  ASSERT_TRUE(settled.resolved) << settled.value.dump();
  // Comparing the dumped text also fixes the key order. n0 is stored without markdown and is
  // answered with an empty one, while its missing title and parentId are left out.
  EXPECT_EQ(settled.value.dump(),
            R"({"notes":[{"id":"n0","markdown":"","createdAt":1,"updatedAt":1}],"nextCursor":null,"schemaVersion":2})");
}

TEST_F(NotesCommands, ReadAndSearchAnswerRecords) {
  auto read = call("quillo_notes_read", R"({"id":"n1"})");
  ASSERT_TRUE(read.resolved);
  EXPECT_EQ(read.value.dump(),
            R"({"id":"n1","parentId":"n0","markdown":"tea","title":"Tea","createdAt":5,"updatedAt":6})");
  auto missing = call("quillo_notes_read", R"({"id":"n9"})");
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.value, OrderedJson("Note not found: n9"));
  // The spaces around the query and its capitals must not matter: " TEA " finds the note whose
  // text is "tea".
  auto search = call("quillo_notes_search", R"({"query":" TEA "})");
  ASSERT_TRUE(search.resolved);
  EXPECT_EQ(search.value.dump(),
            R"([{"note":{"id":"n1","parentId":"n0","markdown":"tea","title":"Tea","createdAt":5,"updatedAt":6},)"
            R"("score":7,"snippet":"tea"}])");
  // Reading and searching change nothing, so no store-changed event may go out.
  EXPECT_TRUE(app_->events().empty());
}

// Answers the call like the bridge does, noting how many events had gone out by then. The notes
// commands answer from the pool: `wait` waits for the answer.
class CountingResponder : public framework::Responder {
 public:
  // Keeps a reference, so the app must outlive the responder.
  explicit CountingResponder(TestingApp& app) : app_(app) {}
  void resolve(framework::Json value) override { settle(true, std::move(value)); }
  void reject(framework::Json reason) override { settle(false, std::move(reason)); }
  // The predicate looks at events_at_answer, so an answer that came before the wait began is
  // noticed at once. After 30 seconds it returns without one, and the caller has to check whether
  // events_at_answer was set.
  void wait() {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, std::chrono::seconds(30), [&] { return events_at_answer.has_value(); });
  }
  bool resolved = false;
  framework::Json value;
  // Doubles as the sign that the call was answered: it stays empty until settle has run.
  std::optional<std::size_t> events_at_answer;

 private:
  // Runs on the thread that answers. All three results are set under the mutex before the waiter
  // is woken, so a waiter that sees events_at_answer also sees the matching resolved and value.
  void settle(bool ok, framework::Json v) {
    std::lock_guard lock(mutex_);
    resolved = ok;
    value = std::move(v);
    // Counted at the moment of the answer. A command that answered first and emitted afterwards
    // would leave 0 here, even if the event showed up a moment later.
    events_at_answer = app_.events().size();
    answered_.notify_all();
  }
  TestingApp& app_;
  std::mutex mutex_;
  std::condition_variable answered_;
};

// Dispatches without app.invoke, because the test needs its own responder to see how many events
// were out when the answer came. That count goes back through events_at_answer, or 0 if no answer
// arrived in time.
framework::testing::Settled dispatch_counting(TestingApp& app, const std::string& name, const char* body,
                                              std::size_t& events_at_answer) {
  // Shared, because the command may answer from another thread and needs the responder alive until
  // it does.
  auto responder = std::make_shared<CountingResponder>(app);
  framework::CommandInvocation invocation{name, OrderedJson::parse(body), "notes", app.shared_from_this(), responder};
  EXPECT_TRUE(program::dispatch_command(invocation));
  responder->wait();
  EXPECT_TRUE(responder->events_at_answer.has_value());
  events_at_answer = responder->events_at_answer.value_or(0);
  return {responder->resolved, responder->value};
}

// Checks the order a listening page relies on: by the time the caller has its answer, the change
// has been announced, and exactly once.
TEST_F(NotesCommands, CreateAndUpdateEmitOnceBeforeTheAnswer) {
  std::size_t events_at_answer = 0;
  // The title and the parentId carry spaces that must be trimmed: " n1 " has to find the stored
  // note n1. Null tags count as absent, so the new note has no tags key at all.
  auto created = dispatch_counting(*app_, "quillo_notes_create",
                                   R"({"title":" New ","content":"body","tags":null,"parentId":" n1 "})", events_at_answer);
  ASSERT_TRUE(created.resolved) << created.value.dump();
  EXPECT_EQ(events_at_answer, 1u);
  EXPECT_EQ(created.value["title"], "New");
  EXPECT_EQ(created.value["parentId"], "n1");
  EXPECT_FALSE(created.value.contains("tags"));
  auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "notes:store-changed");
  // No target is set, so the event is not addressed to one particular window.
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_TRUE(events[0].payload.is_null());

  // Without this the create event would still be counted, and the update below would report 2
  // events at its answer instead of 1.
  app_->clear_events();
  // The payload's parentId is no member of the update: the parent stays.
  auto updated = dispatch_counting(*app_, "quillo_notes_update",
                                   R"({"payload":{"id":"n1","title":null,"content":"new tea","parentId":null}})",
                                   events_at_answer);
  ASSERT_TRUE(updated.resolved) << updated.value.dump();
  EXPECT_EQ(events_at_answer, 1u);
  EXPECT_EQ(updated.value["parentId"], "n0");
  // A null title in the payload means no change, not an empty title.
  EXPECT_EQ(updated.value["title"], "Tea");
  EXPECT_EQ(updated.value["markdown"], "new tea");
  // The update puts a version at the front of the note's list, under this label.
  EXPECT_EQ(updated.value["versions"][0]["label"], "MCP update");
  EXPECT_EQ(app_->events().size(), 1u);
}

// Covers a missing parent, a missing note and a file that does not parse. Each is refused, and
// after all three no event may have gone out.
TEST_F(NotesCommands, FailedWritesEmitNothing) {
  auto orphan = call("quillo_notes_create", R"({"title":"t","content":"c","parentId":"nobody"})");
  EXPECT_FALSE(orphan.resolved);
  EXPECT_EQ(orphan.value, OrderedJson("Parent note not found: nobody"));
  auto missing = call("quillo_notes_update", R"({"payload":{"id":"nobody"}})");
  EXPECT_EQ(missing.value, OrderedJson("Note not found: nobody"));
  // Broken JSON: the bracket is column 1 and the "o" that cannot start a value is column 2, which
  // is the place the message gives.
  dir_.write("[oops");
  auto damaged = call("quillo_notes_create", R"({"title":"t","content":"c"})");
  EXPECT_FALSE(damaged.resolved);
  EXPECT_EQ(damaged.value, OrderedJson("expected value at line 1 column 2"));
  // A file that cannot be parsed must keep its text. Starting over from an empty list would lose
  // whatever the user could still rescue from it.
  EXPECT_EQ(dir_.read(), "[oops");
  EXPECT_TRUE(app_->events().empty());
}

// With no base the list replaces the whole file: n1 and n0 are gone afterwards. The two notes that
// share the id "d" are both kept, in the order sent, because this form does not merge or drop
// duplicates.
TEST_F(NotesCommands, SaveAllWritesExactlyTheListAndEmitsNothing) {
  auto settled = call("quillo_notes_save_all",
                      R"({"notes":[{"id":"d","createdAt":2,"updatedAt":2,"tags":[]},{"id":"d","createdAt":1,"updatedAt":9,"x":1}]})");
  ASSERT_TRUE(settled.resolved) << settled.value.dump();
  EXPECT_TRUE(settled.value.is_null());
  auto stored = notes_file::load_notes_file();
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ((*stored)->size(), 2u);
  EXPECT_EQ((**stored)[0].created_at, 2u);
  EXPECT_EQ((**stored)[1].updated_at, 9u);
  EXPECT_TRUE(app_->events().empty());

  // An empty list is a valid save and empties the file, rather than being taken for a missing
  // argument.
  ASSERT_TRUE(call("quillo_notes_save_all", R"({"notes":[]})").resolved);
  EXPECT_EQ(dir_.read(), "[]");
}

TEST_F(NotesCommands, SaveAllWithABaseMergesWhatThePageChangedAndAnswersTheRevisions) {
  dir_.write(R"([{"id":"n0","markdown":"old","createdAt":1,"updatedAt":1},)"
             R"({"id":"n1","markdown":"tea","createdAt":5,"updatedAt":6},{"id":"n2","markdown":"kept","createdAt":1,"updatedAt":1}])");
  // Taken before the save, to compare with the "before" in its answer. When the two are equal, the
  // page can tell that nobody else wrote since it last looked.
  auto revision = call("quillo_notes_revision", "{}");
  ASSERT_TRUE(revision.resolved) << revision.value.dump();
  // The page changed n1 and deleted n0; n2, which it did not send, stays.
  auto settled = call("quillo_notes_save_all",
                      R"({"notes":[{"id":"n1","markdown":"coffee","createdAt":5,"updatedAt":8}],)"
                      R"("base":[{"id":"n1","updatedAt":6},{"id":"n0","updatedAt":1}],"deleted":["n0"]})");
  ASSERT_TRUE(settled.resolved) << settled.value.dump();
  EXPECT_EQ(settled.value["before"], revision.value["revision"]);
  EXPECT_EQ(settled.value["revision"], call("quillo_notes_revision", "{}").value["revision"]);
  // The stored n1 still had updatedAt 6, the base the page named, so there was nothing to merge.
  EXPECT_EQ(settled.value["merged"], OrderedJson::array());
  auto stored = notes_file::load_notes_file();
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ((*stored)->size(), 2u);
  EXPECT_EQ((**stored)[0].markdown, "coffee");
  EXPECT_EQ((**stored)[1].id, "n2");
  EXPECT_TRUE(app_->events().empty());

  // Another writer's version of n1 comes back in the answer, merged into the page's copy.
  ASSERT_TRUE(call("quillo_notes_update", R"({"payload":{"id":"n1","content":"from MCP"}})").resolved);
  // The base names 8, the updatedAt the first save stored, but the MCP update has changed the note
  // since. The page's text wins, and the other writer's change survives as a version in the merged
  // note that comes back.
  auto merged = call("quillo_notes_save_all",
                     R"({"notes":[{"id":"n1","markdown":"coffee!","createdAt":5,"updatedAt":9}],)"
                     R"("base":[{"id":"n1","updatedAt":8}]})");
  ASSERT_TRUE(merged.resolved) << merged.value.dump();
  ASSERT_EQ(merged.value["merged"].size(), 1u);
  EXPECT_EQ(merged.value["merged"][0]["markdown"], "coffee!");
  EXPECT_EQ(merged.value["merged"][0]["versions"][0]["label"], "MCP update");
}

// The command resolves even when the file cannot be read: revision is null and "unreadable" says
// why, so a page can show the fault instead of handling a rejection.
TEST_F(NotesCommands, RevisionNamesTheFileAndThePlaceOfItsFault) {
  dir_.write("[\n  {\"id\": \"a\",\n   oops");
  auto state = call("quillo_notes_revision", "{}");
  ASSERT_TRUE(state.resolved) << state.value.dump();
  EXPECT_TRUE(state.value["revision"].is_null());
  const OrderedJson& unreadable = state.value["unreadable"];
  EXPECT_EQ(unreadable["file"], dir_.file().string());
  EXPECT_EQ(unreadable["line"], 3);
  EXPECT_EQ(unreadable["column"], 4);
  EXPECT_EQ(unreadable["reason"], "key must be a string");

  // mkfifo fails if the path already exists, so the broken file has to go first.
  std::filesystem::remove(dir_.file());
  ASSERT_EQ(::mkfifo(dir_.file().c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes. The answer must name the kind of
  // file instead, and it has no line because no text was parsed.
  auto fifo = call("quillo_notes_revision", "{}");
  EXPECT_EQ(fifo.value["unreadable"]["reason"], "Cannot use " + dir_.file().string() + ": it is a FIFO, not a regular file");
  EXPECT_FALSE(fifo.value["unreadable"].contains("line"));
}

// What the window hands over is the program's to write, as it does when it ends: and the
// window's next save, on the base it had, replaces the program's copy rather than merging with
// it (a version the user removed meanwhile stays removed).
TEST_F(NotesCommands, WhatTheWindowHandsOverIsWrittenAndItsNextSaveReplacesThatCopy) {
  // The stored note has version v1, which the later save leaves out. That is how the test tells a
  // replacement from a merge.
  dir_.write(R"([{"id":"n1","markdown":"tea","createdAt":5,"updatedAt":6,"versions":[)"
             R"({"id":"v1","markdown":"tea","createdAt":5,"label":"Created","kind":"created"}]}])");
  auto kept = call("quillo_notes_keep",
                   R"({"notes":[{"id":"n1","markdown":"coffee","createdAt":5,"updatedAt":8,"versions":[)"
                   R"({"id":"v2","markdown":"coffee","createdAt":8,"label":"Typed edits","kind":"typed"},)"
                   R"({"id":"v1","markdown":"tea","createdAt":5,"label":"Created","kind":"created"}]}],)"
                   R"("base":[{"id":"n1","updatedAt":6}],"deleted":[]})");
  ASSERT_TRUE(kept.resolved) << kept.value.dump();
  // Writes what is held without a further call from the window. Afterwards the file has n1 at
  // updatedAt 8, while the window still knows it at 6.
  ASSERT_TRUE(write_held_changes(notes_file::os::LockWait::Bounded).ok());
  EXPECT_TRUE(held_changes().empty());
  EXPECT_NE(dir_.read().find("coffee"), std::string::npos);

  // Still names base 6, although the program's own write has moved the stored note on. The held
  // changes remember that this copy came from the window, so the save is not treated as a clash
  // with another writer.
  auto saved = call("quillo_notes_save_all",
                    R"({"notes":[{"id":"n1","markdown":"coffee!","createdAt":5,"updatedAt":9,"versions":[)"
                    R"({"id":"v2","markdown":"coffee!","createdAt":8,"label":"Typed edits","kind":"typed"}]}],)"
                    R"("base":[{"id":"n1","updatedAt":6}],"deleted":[]})");
  ASSERT_TRUE(saved.resolved) << saved.value.dump();
  EXPECT_EQ(saved.value["merged"], OrderedJson::array());
  auto stored = notes_file::load_notes_file();
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ((*stored)->size(), 1u);
  EXPECT_EQ((**stored)[0].markdown, "coffee!");
  // A merge would have brought v1 back from the stored copy. One version means the window's list
  // was taken as it was sent.
  ASSERT_EQ((**stored)[0].versions.size(), 1u);
  EXPECT_TRUE(held_changes().empty());
}

// Base 6 matches the updatedAt of kStoredNote, so the save is no clash with the stored note. The
// text "kept" is what the tests look for in the file.
constexpr const char* kPageSave =
    R"({"notes":[{"id":"n1","markdown":"kept","createdAt":5,"updatedAt":8}],"base":[{"id":"n1","updatedAt":6}],"deleted":[]})";

// Another program holding the lock: the window's save answers at once that it is busy and
// changes nothing; once the lock is let go the same save writes.
TEST_F(NotesCommands, AHeldLockAnswersBusyAtOnceAndTheSaveWritesOnceItIsLetGo) {
  const std::string before = dir_.read();
  const auto lock = dir_.folder() / "notes.json.lock";
  // flock belongs to the open file description, so a lock taken through this separate open shuts
  // out the command's own open even within one process. The test can thus stand in for another
  // program.
  int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto busy = call("quillo_notes_save_all", kPageSave);
  ASSERT_TRUE(busy.resolved) << busy.value.dump();
  // A busy lock is a resolved answer with "unsaved", not a rejection.
  EXPECT_EQ(busy.value, (OrderedJson{{"unsaved",
                                      {{"file", dir_.file().string()},
                                       {"reason", "Another program holds " + lock.string()},
                                       {"busy", true}}}}));
  EXPECT_EQ(dir_.read(), before);
  // The refused save stays held by the program, so the text is not lost if the window never asks
  // again.
  EXPECT_FALSE(held_changes().empty());
  ::close(held);

  auto saved = call("quillo_notes_save_all", kPageSave);
  ASSERT_TRUE(saved.resolved) << saved.value.dump();
  EXPECT_TRUE(saved.value.contains("revision")) << saved.value.dump();
  EXPECT_NE(dir_.read().find("kept"), std::string::npos);
  EXPECT_TRUE(held_changes().empty());
}

// A write the system refuses (here a file-size limit, "File too large", as a full disk refuses
// with "No space left on device"): the window's save answers the file and the reason, the notes
// commands name the file and say nothing changed, notes.json stays as it was, and what the
// window's save left held is written at the program's end once the system lets it.
TEST_F(NotesCommands, AWriteTheSystemRefusesNamesTheFileAndTheReasonAndChangesNothing) {
  // n2 carries 4096 characters, so any rewrite that keeps it goes past the 1024-byte limit set
  // below.
  dir_.write(std::string("[") + kStoredNote + R"(,{"id":"n2","markdown":")" + std::string(4096, 'x') +
             R"(","createdAt":1,"updatedAt":1}])");
  const std::string before = dir_.read();
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error the commands can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // special rights.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both calls run under the limit and their results are checked after it is lifted. A failed
  // ASSERT returns from the test at once and would otherwise leave the limit on for the tests that
  // follow.
  auto refused = call("quillo_notes_save_all", kPageSave);
  auto created = call("quillo_notes_create", R"({"title":"t","content":"c"})");
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(refused.resolved) << refused.value.dump();
  EXPECT_EQ(refused.value,
            (OrderedJson{{"unsaved", {{"file", dir_.file().string()}, {"reason", "File too large"}, {"busy", false}}}}));
  // The same refusal takes two forms: the window's save resolves with "unsaved", while create
  // rejects with a sentence for its caller.
  EXPECT_FALSE(created.resolved);
  EXPECT_EQ(created.value, OrderedJson("Could not save " + dir_.file().string() + ": File too large. Nothing was changed."));
  EXPECT_EQ(dir_.read(), before);
  EXPECT_TRUE(app_->events().empty());

  ASSERT_TRUE(write_held_changes(notes_file::os::LockWait::Bounded).ok());
  EXPECT_TRUE(held_changes().empty());
  EXPECT_NE(dir_.read().find("kept"), std::string::npos);
}

// The window's hand-over of note n1, made on the base it loaded.
std::string hand_over(const std::string& markdown, std::uint64_t updated_at) {
  // The markdown is pasted into the JSON as it is, so it must not contain quotes, backslashes or
  // line breaks. The base stays at 6 however often the window hands over, since it has not loaded
  // the note again.
  return R"({"notes":[{"id":"n1","markdown":")" + markdown + R"(","createdAt":5,"updatedAt":)" +
         std::to_string(updated_at) + R"(}],"base":[{"id":"n1","updatedAt":6}],"deleted":[]})";
}

// Searches the whole file text, so the words a test looks for must not occur in the other stored
// notes.
bool holds(const TempNotesDir& dir, const std::string& text) { return dir.read().find(text) != std::string::npos; }

class HandOvers : public NotesCommands {
 protected:
  // The window's own save on the base it loaded replaces the program's copy, so the next test
  // starts with no copy of n1 standing in for that base.
  void TearDown() override {
    // Runs while dir_ and app_ still exist, so the save lands in this test's own folder. Its
    // updatedAt, 20, is above those the tests hand over.
    auto saved = call("quillo_notes_save_all", hand_over("saved", 20).c_str());
    ASSERT_TRUE(saved.resolved) << saved.value.dump();
  }
};

// A hand-over that comes too soon after a write is held; with no call after it, it still reaches
// notes.json once the gap has passed (a kill a second later loses nothing).
TEST_F(HandOvers, TooSoonAfterAWriteIsWrittenWithoutAnotherCall) {
  ASSERT_TRUE(call("quillo_notes_keep", hand_over("first", 7).c_str()).resolved);
  ASSERT_TRUE(write_held_changes(notes_file::os::LockWait::Bounded).ok());  // the last write is now
  ASSERT_TRUE(call("quillo_notes_keep", hand_over("second", 8).c_str()).resolved);
  // Waits for both signs, because the file can show the text a moment before the written change is
  // let go.
  EXPECT_TRUE(notes_file::testing::wait_until([&] { return holds(dir_, "second") && held_changes().empty(); },
                                              std::chrono::seconds(10)))
      << dir_.read();
}

// Hand-overs that keep coming within the gap after a slow write: one later write, of the newest.
TEST_F(HandOvers, WithinTheGapAreWrittenOnceWithTheNewest) {
  // A write that waits a second for another program's lock makes the gap at least two seconds.
  const auto lock = dir_.folder() / "notes.json.lock";
  int other = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // Held directly rather than through the keep command, so that the write on the thread below is
  // the one that meets the lock.
  held_changes().hold(notes_file::PageSave{{notes_file::testing::make_note("n1", 7, "slow")}, {{"n1", 6}}, {}});
  // On its own thread, since it waits for a lock this thread holds. Its bounded wait has to
  // outlast the one-second sleep, or the write fails here.
  std::thread slow_write([] { EXPECT_TRUE(write_held_changes(notes_file::os::LockWait::Bounded).ok()); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ::close(other);
  slow_write.join();
  ASSERT_TRUE(holds(dir_, "slow"));

  // Non-blocking, so the read loop below ends once the queued events are used up instead of
  // waiting for more. The watch starts after the slow write, which is therefore not counted.
  int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // A new notes.json is moved into place, so each write shows up as one move into the folder under
  // that name.
  ASSERT_GE(::inotify_add_watch(watch, dir_.folder().c_str(), IN_MOVED_TO), 0);
  const std::pair<const char*, std::uint64_t> drafts[] = {{"draft-one", 8}, {"draft-two", 9}, {"draft-three", 10}};
  for (const auto& [markdown, updated_at] : drafts)
    ASSERT_TRUE(call("quillo_notes_keep", hand_over(markdown, updated_at).c_str()).resolved);
  // The three drafts share this prefix, so the check catches an early write of any of them.
  EXPECT_FALSE(holds(dir_, "draft-")) << "written before the gap had passed";
  EXPECT_TRUE(notes_file::testing::wait_until([&] { return holds(dir_, "draft-three") && held_changes().empty(); },
                                              std::chrono::seconds(10)))
      << dir_.read();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // room for a second write, were one queued

  int writes = 0;
  // Events are read in place through a cast pointer, so the buffer needs the alignment of
  // inotify_event.
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Other files moved into the folder are not counted, and an event with len 0 carries no name
      // to compare.
      if (event->len > 0 && std::string_view(event->name) == "notes.json") ++writes;
      // Events vary in size: len counts the name with its padding, so the next event starts right
      // after both parts.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  // Three hand-overs and one write: the first two drafts were replaced while held and did not
  // reach the file on their own.
  EXPECT_EQ(writes, 1);
  auto stored = notes_file::load_notes_file();
  ASSERT_TRUE(stored.ok());
  // n1 and the untouched n0 from SetUp, which no hand-over mentioned or deleted.
  ASSERT_EQ((*stored)->size(), 2u);
  EXPECT_EQ((**stored)[0].markdown, "draft-three");
}

TEST_F(NotesCommands, OpenNotesWindowAnswersNullOrTheWindowError) {
  auto opened = call("open_notes_window", "{}");
  ASSERT_TRUE(opened.resolved);
  EXPECT_TRUE(opened.value.is_null());
  ASSERT_NE(app_->window("notes"), nullptr);
  EXPECT_TRUE(app_->window("notes")->focused);

  // Makes showing the window that is already open fail. The second call must then reject with the
  // window's own error text and not claim success because the window exists.
  app_->window("notes")->fail("show", "display gone");
  auto failed = call("open_notes_window", "{}");
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.value, OrderedJson("display gone"));
}

}  // namespace
}  // namespace quillo::notes_desktop
