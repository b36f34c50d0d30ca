// The notes window commands and the change event, against the in-memory framework backend.
#include "notes_desktop/notes_window.h"

#include <gtest/gtest.h>

#include "framework/testing/testing_app.h"
#include "notes_file/notes_file.h"
#include "notes_test_support.h"

namespace quillo::notes_desktop {
namespace {

using framework::testing::TestingApp;
using framework::testing::TestingWindow;
using Calls = std::vector<std::string>;

// Checks showing, toggling and reopening the window, and the change event, by comparing the log of
// calls an in-memory window keeps as well as the state it ends in. Fields such as visible are set
// directly to stage a situation, and that leaves no entry in the log. The show and toggle tests
// use an app with nothing managed in it, while the reopening tests start one whose close handler
// and show_notes_window share a remembered place. The store tests write to a temporary folder and
// watch when the callback runs.
class NotesWindow : public ::testing::Test {
 protected:
  // The notes window as start-up leaves it: created hidden.
  std::shared_ptr<TestingWindow> start_hidden() {
    // Title, minimum size and transparency are left at their defaults here, so a recreated window
    // that has them cannot have copied them from this definition.
    context::WindowSpec spec;
    spec.label = "notes";
    spec.url = "notes.html";
    spec.width = 780;
    spec.height = 580;
    spec.visible = false;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(app_->create_window(spec).ok());
    return app_->window("notes");
  }
  std::shared_ptr<TestingApp> app_ = TestingApp::create();
};

TEST_F(NotesWindow, ShowBringsAHiddenWindowForward) {
  auto window = start_hidden();
  ASSERT_TRUE(show_notes_window(*app_).ok());
  // The minimized question comes after show and is answered no, so no unminimize follows. Focus is
  // asked for last, once the window can take it.
  EXPECT_EQ(window->calls(), (Calls{"show", "is_minimized", "set_focus"}));
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
}

TEST_F(NotesWindow, ShowRestoresAMinimizedWindow) {
  auto window = start_hidden();
  window->minimized = true;
  ASSERT_TRUE(show_notes_window(*app_).ok());
  EXPECT_EQ(window->calls(), (Calls{"show", "is_minimized", "unminimize", "set_focus"}));
  EXPECT_FALSE(window->minimized);
}

// The window really is minimized, but the question about it fails. Showing goes on without
// unminimize and still succeeds, so this one step can never make the command fail.
TEST_F(NotesWindow, ShowCountsAFailedMinimizedQuestionAsNotMinimized) {
  auto window = start_hidden();
  window->minimized = true;
  window->fail("is_minimized", "no answer");
  ASSERT_TRUE(show_notes_window(*app_).ok());
  EXPECT_EQ(window->calls(), (Calls{"show", "is_minimized", "set_focus"}));
}

// The calls expected in the log include the failing one itself, since a call is logged even when
// it returns an error.
struct FailureCase {
  const char* operation;
  Calls calls;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from NotesWindow.
class ShowFailures : public NotesWindow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ShowFailures, StopAtTheFailingStepWithItsText) {
  auto window = start_hidden();
  // Without this the unminimize step would be skipped, and its failure case would never be
  // reached.
  window->minimized = true;
  window->fail(GetParam().operation, "window said no");
  Status shown = show_notes_window(*app_);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "window said no");
  EXPECT_EQ(window->calls(), GetParam().calls);
}

// is_minimized has no row, because its failure is not passed on. Each list ends at the failing
// operation: a failed show leaves one call, a failed set_focus all four.
INSTANTIATE_TEST_SUITE_P(Steps, ShowFailures,
                         ::testing::Values(FailureCase{"show", {"show"}},
                                           FailureCase{"unminimize", {"show", "is_minimized", "unminimize"}},
                                           FailureCase{"set_focus", {"show", "is_minimized", "unminimize", "set_focus"}}),
                         [](const auto& info) { return std::string(info.param.operation); });

TEST_F(NotesWindow, ShowRecreatesAClosedWindowFromTheFallbackWithoutTheProgramsDefinition) {
  start_hidden();
  // Closing makes the lookup by label return null, which is what sends show down the creation path
  // instead of the show and focus path.
  ASSERT_TRUE(app_->window("notes")->close().ok());
  ASSERT_EQ(app_->window("notes"), nullptr);

  ASSERT_TRUE(show_notes_window(*app_).ok());
  auto window = app_->window("notes");
  ASSERT_NE(window, nullptr);
  const context::WindowSpec& spec = window->spec();
  EXPECT_EQ(spec.url, "notes.html");
  EXPECT_EQ(spec.title, "Quillo Notes");
  EXPECT_EQ(spec.width, 780);
  EXPECT_EQ(spec.height, 580);
  EXPECT_EQ(spec.min_width, 640);
  EXPECT_EQ(spec.min_height, 480);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.visible);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.center);
  // The new window is created visible, so neither show nor is_minimized is called on it and only
  // the focus remains to be set.
  EXPECT_EQ(window->calls(), (Calls{"set_focus"}));
  EXPECT_TRUE(window->focused);
}

// The program's start-up definition of the notes window, as the built-in configuration gives it.
context::WindowSpec startup_notes_spec() {
  // The shadow flag lets a test see that reopening used this definition. Visible is false here, so
  // reopening has to turn it on itself.
  context::WindowSpec spec = fallback_notes_window_spec();
  spec.visible = false;
  spec.shadow = true;
  return spec;
}

class RecreatedNotesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::AppBuilder builder;
    // One object goes to both the app and the event handler. What the handler records at close is
    // what show_notes_window, which is handed only the app, can use to build the next window.
    auto place = std::make_shared<NotesWindowPlace>(startup_notes_spec());
    builder.manage(place);
    builder.on_window_event(remember_notes_window_place(place));
    app_ = TestingApp::start(builder, {startup_notes_spec()}).first;
  }
  // Closes the notes window as it is now and shows it again; the new window's definition.
  context::WindowSpec close_and_show_again() {
    // The order matters: only a closed window is recreated. Each call leaves a new window object,
    // so callers must look the window up again before they change or inspect it.
    EXPECT_TRUE(app_->window("notes")->close().ok());
    EXPECT_EQ(app_->window("notes"), nullptr);
    EXPECT_TRUE(show_notes_window(*app_).ok());
    return app_->window("notes")->spec();
  }
  std::shared_ptr<TestingApp> app_;
};

TEST_F(RecreatedNotesWindow, KeepsTheStartupDefinitionAndItsSizeWhenClosedUnchanged) {
  auto window = app_->window("notes");
  window->size = {780, 580};
  // A known position replaces centring: the new definition carries x 570 and y 250, and center
  // turns false.
  window->position = {570, 250};
  context::WindowSpec spec = close_and_show_again();
  EXPECT_EQ(spec.width, 780);
  EXPECT_EQ(spec.height, 580);
  EXPECT_EQ(spec.min_width, 640);
  EXPECT_EQ(spec.min_height, 480);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.shadow);
  EXPECT_TRUE(spec.visible);
  EXPECT_EQ(spec.x, 570);
  EXPECT_EQ(spec.y, 250);
  EXPECT_FALSE(spec.center);
}

TEST_F(RecreatedNotesWindow, ComesBackAtTheSizeAndPlaceTheUserGaveIt) {
  auto window = app_->window("notes");
  // Sizes and positions are read in physical pixels but a definition holds logical ones, so each
  // is divided by the scale: 2000 by 1400 becomes 1000 by 700, and 200, 100 becomes 100, 50.
  window->scale = 2;
  window->size = {2000, 1400};  // physical pixels
  window->position = {200, 100};
  context::WindowSpec spec = close_and_show_again();
  EXPECT_EQ(spec.width, 1000);
  EXPECT_EQ(spec.height, 700);
  EXPECT_EQ(spec.x, 100);
  EXPECT_EQ(spec.y, 50);

  EXPECT_EQ(app_->window("notes")->calls(), (Calls{"set_focus"}));

  // Closed while maximized: maximized again, over the size before it.
  window = app_->window("notes");
  window->maximized = true;
  // The maximized size must not replace the remembered one, or the window would have no smaller
  // size to return to. 3840 by 2160 is dropped and 1000 by 700 stays.
  window->size = {3840, 2160};
  spec = close_and_show_again();
  EXPECT_EQ(spec.width, 1000);
  EXPECT_EQ(spec.height, 700);
  window = app_->window("notes");
  // The new window is created at the normal size first and maximized by a call afterwards, before
  // it gets the focus.
  EXPECT_EQ(window->calls(), (Calls{"maximize", "set_focus"}));
  EXPECT_TRUE(window->maximized);

  // Made smaller again before the next close: back at that size, not maximized.
  window->maximized = false;
  // The recreated window does not inherit the scale of 2 set on the first one, so 900 by 600
  // pixels come back unchanged.
  window->size = {900, 600};
  spec = close_and_show_again();
  EXPECT_EQ(spec.width, 900);
  EXPECT_EQ(spec.height, 600);
  EXPECT_EQ(app_->window("notes")->calls(), (Calls{"set_focus"}));
}

TEST_F(RecreatedNotesWindow, AFailedReadingKeepsWhatWasKnown) {
  auto window = app_->window("notes");
  window->fail("inner_size", "no answer");
  context::WindowSpec spec = close_and_show_again();
  EXPECT_EQ(spec.width, 780);
  EXPECT_EQ(spec.height, 580);
  // Center is still true, so no position was taken either when the size could not be read.
  EXPECT_TRUE(spec.center);
}

// No window exists yet, so show goes straight to creation and hands back its error text.
TEST_F(NotesWindow, ShowPassesOnACreationFailure) {
  app_->fail_create("notes", "cannot make windows");
  Status shown = show_notes_window(*app_);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "cannot make windows");
}

// Visibility alone decides the toggle. A minimized window without focus still counts as visible,
// so it is hidden and not restored.
TEST_F(NotesWindow, ToggleHidesAVisibleWindowEvenWithoutFocusOrMinimized) {
  auto window = start_hidden();
  window->visible = true;
  window->minimized = true;
  ASSERT_TRUE(toggle_notes_window(*app_).ok());
  EXPECT_EQ(window->calls(), (Calls{"is_visible", "hide"}));
  EXPECT_FALSE(window->visible);
}

TEST_F(NotesWindow, ToggleShowsAHiddenWindow) {
  auto window = start_hidden();
  ASSERT_TRUE(toggle_notes_window(*app_).ok());
  EXPECT_EQ(window->calls(), (Calls{"is_visible", "show", "is_minimized", "set_focus"}));
  EXPECT_TRUE(window->visible);
}

// An unanswered visibility question counts as hidden. The full show sequence then runs, even
// though the window was visible all along.
TEST_F(NotesWindow, ToggleShowsWhenVisibilityCannotBeRead) {
  auto window = start_hidden();
  window->visible = true;
  window->fail("is_visible", "no answer");
  ASSERT_TRUE(toggle_notes_window(*app_).ok());
  EXPECT_EQ(window->calls(), (Calls{"is_visible", "show", "is_minimized", "set_focus"}));
}

TEST_F(NotesWindow, ToggleCreatesAClosedWindow) {
  ASSERT_TRUE(toggle_notes_window(*app_).ok());
  ASSERT_NE(app_->window("notes"), nullptr);
  EXPECT_EQ(app_->window("notes")->spec().width, 780);
}

TEST_F(NotesWindow, ToggleGivesTheHideFailure) {
  auto window = start_hidden();
  window->visible = true;
  window->fail("hide", "stuck");
  EXPECT_EQ(toggle_notes_window(*app_).error(), "stuck");
}

// ---- the change event

class StoreChanged : public ::testing::Test {
 protected:
  // Declared before the app so that it is built first and destroyed last: the data folder variable
  // points at the temporary folder for as long as the app exists.
  notes_file::testing::TempNotesDir dir_;
  std::shared_ptr<TestingApp> app_ = TestingApp::create();
};

TEST_F(StoreChanged, CreateAndUpdateEmitOnceAfterTheWriteAndBeforeTheAnswer) {
  std::vector<std::string> order;
  // Reads the file again from disk inside the callback, so the count proves that the write was
  // finished when the event fired. A failed load shows up as 0 stored.
  auto spy = [&] {
    auto stored = notes_file::load_notes_file();
    order.push_back("event with " + std::to_string(stored.ok() ? (*stored)->size() : 0) + " stored");
  };
  auto created = notes_file::create_note_and_notify({"t", "c", {}, {}, {}}, spy);
  order.push_back("answer");
  ASSERT_TRUE(created.ok()) << created.error();
  auto updated = notes_file::update_note_and_notify({created->id, {}, "new"}, spy);
  order.push_back("answer");
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated->markdown, "new");
  // The update changes the one note in place, so the second event also sees 1 stored.
  EXPECT_EQ(order, (Calls{"event with 1 stored", "answer", "event with 1 stored", "answer"}));
}

TEST_F(StoreChanged, FailedOperationsEmitNothing) {
  int events = 0;
  auto spy = [&] { ++events; };
  EXPECT_FALSE(notes_file::create_note_and_notify({"t", "c", {}, {}, "no-such-parent"}, spy).ok());
  EXPECT_FALSE(notes_file::update_note_and_notify({"no-such-note"}, spy).ok());
  // Invalid JSON makes the create fail on reading the existing list, after the two earlier
  // failures caused by an unknown parent and an unknown note.
  dir_.write("[broken");
  EXPECT_FALSE(notes_file::create_note_and_notify({"t", "c", {}, {}, {}}, spy).ok());
  EXPECT_EQ(events, 0);
}

TEST_F(StoreChanged, EmitterSendsTheEventToEveryWindowWithNullPayload) {
  auto created = notes_file::create_note_and_notify({"t", "c", {}, {}, {}}, store_changed_emitter(*app_));
  ASSERT_TRUE(created.ok());
  auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "notes:store-changed");
  // An absent target is how the backend records an event meant for all windows.
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_TRUE(events[0].payload.is_null());
}

// The note is already on disk when the event is sent, so an emit error must not be reported as a
// failed create.
TEST_F(StoreChanged, AFailedEmitDoesNotFailTheOperation) {
  app_->fail_emits("bus closed");
  auto created = notes_file::create_note_and_notify({"t", "c", {}, {}, {}}, store_changed_emitter(*app_));
  ASSERT_TRUE(created.ok());
  EXPECT_EQ((*notes_file::load_notes_file())->size(), 1u);
}

}  // namespace
}  // namespace quillo::notes_desktop
