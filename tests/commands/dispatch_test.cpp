// Command dispatch through fixture rows shaped like the program's commands: each fixture body
// echoes what it was given, so the answers show what the dispatcher decoded.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/dispatch.h"
#include "program/app_state.h"
#include "framework/testing/testing_app.h"

namespace quillo::commands {
namespace {

using framework::Bytes;
using framework::testing::TestingApp;

// Stands for a managed record that start-up may fail to build.
struct FixtureAudioState {};

// The numeric values count: the set_overlay_layout fixture answers the enumerator as an int, so
// "left-center" comes back as 2. Inserting or reordering enumerators changes the answer expected
// in kCases.
enum class Placement { BottomCenter, TopCenter, LeftCenter, RightCenter };

// The unnamed Tag argument only selects this overload for the type asked for. The error from
// read_enum lists the accepted names in table order, so the order here is part of the text that
// "x" is rejected with. A value that is not a string, such as 3, fails as a wrong type instead.
Result<Placement> read_json(const OrderedJson& value, Tag<Placement>) {
  return read_enum<Placement>(value, {{"bottom-center", Placement::BottomCenter},
                                      {"top-center", Placement::TopCenter},
                                      {"left-center", Placement::LeftCenter},
                                      {"right-center", Placement::RightCenter}});
}

struct Hotkey {
  std::string code;
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::string label;
};

// The first failure is the one reported: {"code":"KeyX","ctrl":"yes","label":"x"} also lacks alt,
// shift and meta, yet is rejected for ctrl. The order of the calls therefore decides which fault
// the caller sees. "HotkeyConfig" is the name shown when the value is not an object, so it need
// not match the C++ type.
Result<Hotkey> read_json(const OrderedJson& value, Tag<Hotkey>) {
  RecordReader reader(value, "HotkeyConfig");
  Hotkey hotkey;
  reader.required("code", hotkey.code)
      .required("ctrl", hotkey.ctrl)
      .required("alt", hotkey.alt)
      .required("shift", hotkey.shift)
      .required("meta", hotkey.meta)
      .required("label", hotkey.label);
  return reader.finish(std::move(hotkey));
}

struct Info {
  std::string http_url;
  std::uint16_t http_port = 0;
  bool read_write_enabled = false;
};

// Lets a command body return an Info directly. The keys are camelCase, unlike the members, and
// their order matters because answers are compared as text.
void to_json(OrderedJson& json, const Info& info) {
  json = OrderedJson{{"httpUrl", info.http_url}, {"httpPort", info.http_port}, {"readWriteEnabled", info.read_write_enabled}};
}

// An empty optional becomes JSON null, so an answer shows the key with null rather than leaving it
// out.
OrderedJson optional_json(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); }

// The entries of params match the body's parameters one by one: arg entries are decoded from the
// JSON body under the given key, while app() and state() are supplied by the dispatcher. Their
// order is also the order of decoding, so with {} set_overlay_layout fails on width before height.
// Between them the bodies return JSON, nothing, a Status, a bool, a list and a struct, so the
// conversion of each kind is exercised.
CommandRows fixture_rows() {
  using program::AppState;
  using framework::App;
  return {
      command("insert_text_to_focused", RunsOn::EventLoop, params(arg<std::string>("text"), app(), state<AppState>()),
              [](std::string text, App&, AppState&) { return OrderedJson{{"text", text}}; }),
      command("set_recent_transcription", RunsOn::EventLoop,
              params(state<AppState>(), arg<std::optional<std::string>>("text")),
              [](AppState&, std::optional<std::string> text) { return OrderedJson{{"text", optional_json(text)}}; }),
      command("quillo_notes_set_mcp_port", RunsOn::EventLoop, params(arg<std::uint16_t>("port")),
              [](std::uint16_t port) { return OrderedJson{{"port", port}}; }),
      command("quillo_notes_list", RunsOn::EventLoop,
              params(arg<std::optional<std::string>>("folder"), arg<std::optional<std::uint64_t>>("limit")),
              [](std::optional<std::string> folder, std::optional<std::uint64_t> limit) {
                return OrderedJson{{"folder", optional_json(folder)}, {"limit", limit ? OrderedJson(*limit) : OrderedJson()}};
              }),
      command("quillo_notes_create", RunsOn::EventLoop,
              params(app(), arg<std::string>("title"), arg<std::optional<std::vector<std::string>>>("tags"),
                     arg<std::optional<std::string>>("parentId")),
              [](App&, std::string title, std::optional<std::vector<std::string>> tags, std::optional<std::string> parent) {
                return OrderedJson{{"title", title}, {"tags", tags ? OrderedJson(*tags) : OrderedJson()}, {"parentId", optional_json(parent)}};
              }),
      command("set_overlay_layout", RunsOn::EventLoop,
              params(app(), state<AppState>(), arg<double>("width"), arg<double>("height"), arg<Placement>("placement")),
              [](App&, AppState&, double width, double height, Placement placement) {
                // Both sizes are answered as doubles, which is why a width of 360 comes back as
                // 360.0.
                return OrderedJson{{"width", width}, {"height", height}, {"placement", static_cast<int>(placement)}};
              }),
      command("show_overlay", RunsOn::EventLoop, params(app(), state<AppState>()), [](App&, AppState&) {}),
      command("hide_overlay", RunsOn::EventLoop, params(app()),
              [](App&) -> Status { return err("Overlay window is not available"); }),
      command("set_toggle_shortcut", RunsOn::EventLoop, params(app(), state<AppState>(), arg<Hotkey>("hotkey")),
              [](App&, AppState&, Hotkey hotkey) { return OrderedJson{{"code", hotkey.code}, {"label", hotkey.label}}; }),
      command("set_launch_at_login", RunsOn::EventLoop, params(arg<bool>("enabled")),
              [](bool enabled) { return enabled; }),
      command("mute_other_audio", RunsOn::EventLoop, params(state<AppState>()), [](AppState&) {}),
      command("list_input_devices", RunsOn::EventLoop, params(state<FixtureAudioState>()),
              [](FixtureAudioState&) { return std::vector<std::string>{}; }),
      command("start_native_recording", RunsOn::Task, params(state<FixtureAudioState>()), [](FixtureAudioState&) {}),
      command("remote_control_fetch", RunsOn::Task,
              params(arg<std::string>("url"), arg<std::uint64_t>("timeoutMs"), arg<std::optional<std::string>>("etag"),
                     arg<bool>("forceNetwork")),
              [](std::string url, std::uint64_t timeout, std::optional<std::string> etag, bool force) {
                return OrderedJson{{"url", url}, {"timeoutMs", timeout}, {"etag", optional_json(etag)}, {"forceNetwork", force}};
              }),
      command("quillo_notes_mcp_info", RunsOn::EventLoop, params(app()),
              [](App&) { return Info{"http://127.0.0.1:47843/mcp", 47843, false}; }),
  };
}

// Holds the table and the pool that the handler in start() uses. The handler keeps a pointer to
// this object, so an app must not be invoked after the fixture is gone; the tests hold it in a
// local variable.
class DispatchTest : public ::testing::Test {
 protected:
  std::shared_ptr<TestingApp> start(bool with_audio) {
    framework::AppBuilder builder;
    builder.manage(std::make_shared<program::AppState>());
    // Leaving this record out reproduces a start-up that failed to build it: commands that ask for
    // it are rejected while the others go on working.
    if (with_audio) builder.manage(std::make_shared<FixtureAudioState>());
    builder.invoke_handler([this](framework::CommandInvocation& call) { return dispatch_command(table_, pool_, call); });
    return TestingApp::start(builder, {}).first;
  }

  CommandTable table_{{fixture_rows()}};
  TaskPool pool_;
};

// One call and its expected outcome. The flag resolved says how answer is read: as the dumped JSON
// of a resolved call, or as the bare rejection string.
struct Case {
  const char* command;
  const char* body;  // JSON text; nullptr for a raw byte body
  bool resolved;
  const char* answer;  // the answer as JSON text, or the rejection text
};

// Shared by the rows where the key text cannot be found: an empty object, a key in another case,
// and bodies that are an array, a string or null.
constexpr const char* kMissingText =
    "invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused missing required key text";

// Number rows sit at the edges: 65535 is the largest u16 and passes, 70000 is an invalid value,
// while 1e3 and 8080.0 are an invalid type because they are parsed as floating point, whole or
// not. 18446744073709551616 is 2^64, one more than a u64 holds, so it too is parsed and reported
// as floating point. For an optional parameter a missing key and null both mean no value, but a
// bytes body is still rejected.
const Case kCases[] = {
    {"insert_text_to_focused", R"({"text":"hello"})", true, R"({"text":"hello"})"},
    {"insert_text_to_focused", "{}", false, kMissingText},
    {"insert_text_to_focused", R"({"text":null})", false,
     "invalid args `text` for command `insert_text_to_focused`: invalid type: null, expected a string"},
    {"insert_text_to_focused", R"({"text":5})", false,
     "invalid args `text` for command `insert_text_to_focused`: invalid type: integer `5`, expected a string"},
    {"insert_text_to_focused", nullptr, false,
     "invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused expected a value for "
     "key text but the IPC call used a bytes payload"},
    // A body that is not an object has every key missing.
    {"insert_text_to_focused", "[\"hello\"]", false, kMissingText},
    {"insert_text_to_focused", "\"hello\"", false, kMissingText},
    {"insert_text_to_focused", "null", false, kMissingText},
    // Keys are matched exactly; extra keys and keys named after injected values are ignored.
    {"insert_text_to_focused", R"({"Text":"x"})", false, kMissingText},
    {"insert_text_to_focused", R"({"text":"hi","app":1,"state":{},"extra":[1]})", true, R"({"text":"hi"})"},

    {"set_recent_transcription", "{}", true, R"({"text":null})"},
    {"set_recent_transcription", R"({"text":null})", true, R"({"text":null})"},
    {"set_recent_transcription", R"({"text":"last"})", true, R"({"text":"last"})"},
    {"set_recent_transcription", "[]", true, R"({"text":null})"},
    {"set_recent_transcription", nullptr, false,
     "invalid args `text` for command `set_recent_transcription`: command set_recent_transcription expected a value "
     "for key text but the IPC call used a bytes payload"},

    {"quillo_notes_set_mcp_port", R"({"port":8080})", true, R"({"port":8080})"},
    {"quillo_notes_set_mcp_port", R"({"port":0})", true, R"({"port":0})"},
    {"quillo_notes_set_mcp_port", R"({"port":65535})", true, R"({"port":65535})"},
    {"quillo_notes_set_mcp_port", R"({"port":70000})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid value: integer `70000`, expected u16"},
    {"quillo_notes_set_mcp_port", R"({"port":-1})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid value: integer `-1`, expected u16"},
    {"quillo_notes_set_mcp_port", R"({"port":8080.5})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid type: floating point `8080.5`, expected u16"},
    {"quillo_notes_set_mcp_port", R"({"port":1e3})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid type: floating point `1000.0`, expected u16"},
    {"quillo_notes_set_mcp_port", R"({"port":8080.0})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid type: floating point `8080.0`, expected u16"},
    {"quillo_notes_set_mcp_port", R"({"port":"8080"})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid type: string \"8080\", expected u16"},
    {"quillo_notes_set_mcp_port", R"({"port":null})", false,
     "invalid args `port` for command `quillo_notes_set_mcp_port`: invalid type: null, expected u16"},

    {"remote_control_fetch", R"({"url":"https://x/p.json","timeoutMs":3500,"etag":null,"forceNetwork":false})", true,
     R"({"url":"https://x/p.json","timeoutMs":3500,"etag":null,"forceNetwork":false})"},
    {"remote_control_fetch", R"({"url":"u","timeoutMs":-1,"etag":null,"forceNetwork":false})", false,
     "invalid args `timeoutMs` for command `remote_control_fetch`: invalid value: integer `-1`, expected u64"},
    {"remote_control_fetch", R"({"url":"u","timeoutMs":18446744073709551616,"forceNetwork":true})", false,
     "invalid args `timeoutMs` for command `remote_control_fetch`: invalid type: floating point "
     "`1.8446744073709552e19`, expected u64"},
    {"remote_control_fetch", R"({"url":"u","timeoutMs":10})", false,
     "invalid args `forceNetwork` for command `remote_control_fetch`: command remote_control_fetch missing required "
     "key forceNetwork"},
    {"remote_control_fetch", R"({"url":"u","timeoutMs":1,"forceNetwork":1})", false,
     "invalid args `forceNetwork` for command `remote_control_fetch`: invalid type: integer `1`, expected a boolean"},

    {"quillo_notes_list", R"({"limit":null,"cursor":"5"})", true, R"({"folder":null,"limit":null})"},
    {"quillo_notes_list", R"({"folder":"work","limit":7})", true, R"({"folder":"work","limit":7})"},
    {"quillo_notes_list", R"({"limit":1.5})", false,
     "invalid args `limit` for command `quillo_notes_list`: invalid type: floating point `1.5`, expected u64"},
    {"quillo_notes_list", R"({"folder":false})", false,
     "invalid args `folder` for command `quillo_notes_list`: invalid type: boolean `false`, expected a string"},

    // The parent under a snake_case key is not the parent.
    {"quillo_notes_create", R"({"title":"t","parent_id":"abc"})", true, R"({"title":"t","tags":null,"parentId":null})"},
    {"quillo_notes_create", R"({"title":"t","tags":["a","b"],"parentId":"p"})", true,
     R"({"title":"t","tags":["a","b"],"parentId":"p"})"},
    {"quillo_notes_create", R"({"title":"t","tags":["a",1]})", false,
     "invalid args `tags` for command `quillo_notes_create`: invalid type: integer `1`, expected a string"},
    {"quillo_notes_create", R"({"title":"t","tags":"a"})", false,
     "invalid args `tags` for command `quillo_notes_create`: invalid type: string \"a\", expected a sequence"},

    // First failure wins.
    {"set_overlay_layout", "{}", false,
     "invalid args `width` for command `set_overlay_layout`: command set_overlay_layout missing required key width"},
    {"set_overlay_layout", R"({"width":360,"placement":"x"})", false,
     "invalid args `height` for command `set_overlay_layout`: command set_overlay_layout missing required key height"},
    {"set_overlay_layout", R"({"width":360,"height":96.5,"placement":"left-center"})", true,
     R"({"width":360.0,"height":96.5,"placement":2})"},
    {"set_overlay_layout", R"({"width":"wide","height":1,"placement":"top-center"})", false,
     "invalid args `width` for command `set_overlay_layout`: invalid type: string \"wide\", expected f64"},
    {"set_overlay_layout", R"({"width":1,"height":1,"placement":"x"})", false,
     "invalid args `placement` for command `set_overlay_layout`: unknown variant `x`, expected one of "
     "`bottom-center`, `top-center`, `left-center`, `right-center`"},
    {"set_overlay_layout", R"({"width":1,"height":1,"placement":3})", false,
     "invalid args `placement` for command `set_overlay_layout`: invalid type: integer `3`, expected string or map"},

    // A command without JSON parameters ignores the body, bytes included.
    {"show_overlay", nullptr, true, "null"},
    {"show_overlay", "[1,2]", true, "null"},
    {"hide_overlay", "{}", false, "Overlay window is not available"},
    {"set_launch_at_login", R"({"enabled":true})", true, "true"},
    {"mute_other_audio", "{}", true, "null"},
    {"quillo_notes_mcp_info", "{}", true, R"({"httpUrl":"http://127.0.0.1:47843/mcp","httpPort":47843,"readWriteEnabled":false})"},

    {"set_toggle_shortcut",
     R"({"hotkey":{"code":"KeyX","ctrl":false,"alt":true,"shift":false,"meta":false,"label":"Alt + X"}})", true,
     R"({"code":"KeyX","label":"Alt + X"})"},
    {"set_toggle_shortcut", R"({"hotkey":{"code":"KeyX","ctrl":false,"alt":true,"shift":false,"meta":false}})", false,
     "invalid args `hotkey` for command `set_toggle_shortcut`: missing field `label`"},
    {"set_toggle_shortcut", R"({"hotkey":{"code":"KeyX","ctrl":"yes","label":"x"}})", false,
     "invalid args `hotkey` for command `set_toggle_shortcut`: invalid type: string \"yes\", expected a boolean"},
    {"set_toggle_shortcut", R"({"hotkey":"Alt+X"})", false,
     "invalid args `hotkey` for command `set_toggle_shortcut`: invalid type: string \"Alt+X\", expected struct "
     "HotkeyConfig"},
    {"set_toggle_shortcut", R"({"hotkey":null})", false,
     "invalid args `hotkey` for command `set_toggle_shortcut`: invalid type: null, expected struct HotkeyConfig"},
};

TEST_F(DispatchTest, AnswersEachCallOrRejectsItWithItsText) {
  auto app = start(/*with_audio=*/true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " " + (c.body ? c.body : "<bytes>"));
    // Starts as the raw byte body and is replaced when the row has JSON text. The byte values do
    // not matter, since no fixture command reads them.
    std::variant<OrderedJson, Bytes> body = Bytes{0x01, 0x02};
    if (c.body) body = OrderedJson::parse(c.body);
    auto settled = app->invoke(c.command, body);
    // An empty optional means that the name was not handled at all; that must be ruled out before
    // settled is dereferenced.
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->resolved, c.resolved);
    if (c.resolved) {
      // Comparing the dumped text rather than JSON values also checks the key order and tells
      // 360.0 from 360.
      EXPECT_EQ(settled->value.dump(), c.answer);
    } else {
      // Checked first because get<std::string>() throws on a value of another type; the dump shows
      // what came back instead.
      ASSERT_TRUE(settled->value.is_string()) << settled->value.dump();
      EXPECT_EQ(settled->value.get<std::string>(), c.answer);
    }
  }
}

// Names are matched whole and with case: a trailing space or capitals turn a known name into an
// unknown one. An unknown name gives an empty optional, which differs from a rejection, as that is
// a settled answer.
TEST_F(DispatchTest, LeavesUnknownNamesUnhandled) {
  auto app = start(true);
  for (const char* name : {"Focus_main", "insert_text_to_focused ", "", "plugin:event|emit", "INSERT_TEXT_TO_FOCUSED"})
    EXPECT_FALSE(app->invoke(name, OrderedJson::object()).has_value()) << name;
}

TEST_F(DispatchTest, RejectsCommandsOfMissingStateOnEveryCall) {
  auto app = start(/*with_audio=*/false);
  // The first command runs on the event loop and the second on the pool, so both paths have to
  // notice the missing state.
  const struct {
    const char* command;
  } cases[] = {{"list_input_devices"}, {"start_native_recording"}};
  for (const auto& c : cases) {
    // The second call shows that a rejection leaves nothing behind that would change the next
    // answer.
    for (int call = 0; call < 2; ++call) {
      auto settled = app->invoke(c.command, OrderedJson::object());
      ASSERT_TRUE(settled.has_value());
      EXPECT_FALSE(settled->resolved);
      EXPECT_EQ(settled->value, OrderedJson("state not managed for field `state` on command `" + std::string(c.command) +
                                            "`. You must call `.manage()` before using this command"));
    }
  }
  // Commands of the state that is there keep working.
  EXPECT_TRUE(app->invoke("mute_other_audio", OrderedJson::object())->resolved);
}

// Settles like a page's promise and says on which thread.
class RecordingResponder : public framework::Responder {
 public:
  void resolve(framework::Json value) override { settle(true, std::move(value)); }
  void reject(framework::Json reason) override { settle(false, std::move(reason)); }
  // Waits up to ten seconds and returns a copy of the outcome, or an empty optional if none came.
  // The predicate is checked before sleeping, so an answer given before wait() is called is not
  // missed.
  std::optional<framework::testing::Settled> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return outcome_.has_value(); });
    return outcome_;
  }
  // Tests read this without the lock, so only after wait() has returned a value: settle writes it
  // under the same mutex before that outcome can be seen.
  std::thread::id thread;

 private:
  void settle(bool resolved, framework::Json value) {
    std::lock_guard lock(mutex_);
    thread = std::this_thread::get_id();
    outcome_ = framework::testing::Settled{resolved, std::move(value)};
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<framework::testing::Settled> outcome_;
};

// The test thread first sees both dispatches return, then waits for started to reach 2, sets
// release and collects the answers. If the pool ran one call at a time, the first body would give
// up after ten seconds and answer with an error.
TEST(DispatchTasks, RunOnThePoolAndOverlap) {
  // Each call waits until the other has started: both answer only when they run at once.
  std::mutex mutex;
  std::condition_variable cv;
  // Both this counter and release are guarded by mutex. They are declared before the pool and so
  // destroyed after it, which matters because the command body refers to them.
  int started = 0;
  bool release = false;
  CommandTable table({{command("gemini_generate_content", RunsOn::Task, params(arg<std::string>("request")),
                               [&](std::string request) -> Result<OrderedJson> {
                                 std::unique_lock lock(mutex);
                                 ++started;
                                 cv.notify_all();
                                 // wait_for gives up the mutex while it sleeps, so the other body
                                 // can enter and count itself. The time limit turns a pool that
                                 // runs calls one after another into a rejection instead of a
                                 // hang.
                                 if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2 && release; }))
                                   return err("the calls did not overlap");
                                 return OrderedJson{{"text", request}};
                               })}});
  TaskPool pool;
  auto app = TestingApp::create();
  std::shared_ptr<RecordingResponder> responders[2] = {std::make_shared<RecordingResponder>(),
                                                       std::make_shared<RecordingResponder>()};
  for (int i = 0; i < 2; ++i) {
    framework::CommandInvocation call{"gemini_generate_content", OrderedJson{{"request", "r" + std::to_string(i)}},
                                      "main", app, responders[i]};
    // Returns at once although the body has not finished.
    EXPECT_TRUE(dispatch_command(table, pool, call));
  }
  {
    // The bodies are held until here, so both are known to have started, and both dispatches to
    // have returned, before either can succeed. Setting release under the lock keeps a body that
    // is between its check and its sleep from missing the change.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2; }));
    release = true;
    cv.notify_all();
  }
  for (int i = 0; i < 2; ++i) {
    auto outcome = responders[i]->wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->resolved) << outcome->value.dump();
    EXPECT_EQ(outcome->value, (OrderedJson{{"text", "r" + std::to_string(i)}}));
    EXPECT_NE(responders[i]->thread, std::this_thread::get_id());
  }
}

// The body sent here lacks the key name, so decoding fails. The rejection arriving on another
// thread shows that decoding is part of the task and is not done by the dispatching thread.
TEST(DispatchTasks, DecodeOnThePool) {
  CommandTable table({{command("set_input_device", RunsOn::Task, params(arg<std::string>("name")),
                               [](std::string) {})}});
  TaskPool pool;
  auto app = TestingApp::create();
  auto responder = std::make_shared<RecordingResponder>();
  framework::CommandInvocation call{"set_input_device", OrderedJson::object(), "main", app, responder};
  // True although the arguments are bad: the return value does not report the failure, which goes
  // to the responder.
  ASSERT_TRUE(dispatch_command(table, pool, call));
  auto outcome = responder->wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->value, OrderedJson("invalid args `name` for command `set_input_device`: command set_input_device "
                                        "missing required key name"));
  EXPECT_NE(responder->thread, std::this_thread::get_id());
}

// An exception derived from std::exception is rejected with its what() text. The int 7 has no text
// to take, so that rejection is built from the command name. One body throws on the event loop
// path and the other on the pool, so exceptions must be caught in both places.
TEST(DispatchBodies, ABodyThatThrowsIsRejectedWithItsText) {
  CommandTable table({{command("focus_main", RunsOn::EventLoop, params(),
                               []() -> Status { throw std::runtime_error("window system gone"); }),
                       command("cancel_native_recording", RunsOn::Task, params(),
                               []() -> Status { throw 7; })}});
  TaskPool pool;
  auto app = TestingApp::create();
  for (auto [name, text] : {std::pair{"focus_main", "window system gone"},
                            std::pair{"cancel_native_recording", "command cancel_native_recording failed"}}) {
    auto responder = std::make_shared<RecordingResponder>();
    framework::CommandInvocation call{name, OrderedJson::object(), "main", app, responder};
    ASSERT_TRUE(dispatch_command(table, pool, call));
    auto outcome = responder->wait();
    ASSERT_TRUE(outcome.has_value()) << name;
    EXPECT_FALSE(outcome->resolved) << name;
    EXPECT_EQ(outcome->value, OrderedJson(text)) << name;
  }
}

TEST(CommandTableTest, RefusesTwoRowsWithOneName) {
  auto row = [] { return command("focus_main", RunsOn::EventLoop, params(), [] {}); };
  // The rows come in two separate lists, so the name check has to span the whole table and not
  // each list alone. It happens in the constructor, so a table with a duplicate name never comes
  // into being.
  EXPECT_THROW(CommandTable({{row()}, {row()}}), std::invalid_argument);
}

}  // namespace
}  // namespace quillo::commands
