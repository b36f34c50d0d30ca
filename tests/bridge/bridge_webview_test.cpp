// The whole road in real WebKitGTK pages on the test display: a page calls commands through the
// dispatcher and framework operations through the access table, and exchanges events with
// another window and with the native side; the outcomes come back to the test.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#undef Status

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "access/bridge_access.h"
#include "commands/accessibility_commands.h"
#include "commands/dispatch.h"
#include "program/app_state.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/page_operations.h"
#include "../framework/shown_file_chooser.h"
#include "report_deadline.h"

namespace quillo {
namespace {

using framework::App;
using framework::Json;

// The main page runs every call in turn and reports the outcomes with one last command.
constexpr const char* kMainPage = R"(<!doctype html><html><body><script>
const ipc = window.__QUILLO_IPC__;
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
(async () => {
  const r = {};
  r.permission = await settle(ipc.invoke('check_accessibility_permission'));
  r.port = await settle(ipc.invoke('quillo_notes_set_mcp_port', { port: 8080, extra: true }));
  r.portKeys = Object.keys(r.port.value);
  r.portTooLarge = await settle(ipc.invoke('quillo_notes_set_mcp_port', { port: 70000 }));
  r.portFraction = await settle(ipc.invoke('quillo_notes_set_mcp_port', { port: 8080.5 }));
  r.missingKey = await settle(ipc.invoke('insert_text_to_focused', {}));
  r.bytes = await settle(ipc.invoke('insert_text_to_focused', new Uint8Array([1, 2, 3])));
  r.task = await settle(ipc.invoke('set_input_device', { name: 'USB Mic' }));
  r.unknown = await settle(ipc.invoke('Focus_main'));
  r.close = await settle(ipc.invoke('plugin:window|close'));
  r.readFile = await settle(ipc.invoke('plugin:fs|read_text_file', { path: '/etc/passwd' }));
  r.shell = await settle(ipc.invoke('plugin:shell|open', { path: 'file:///etc/passwd' }));
  r.onTop = await settle(ipc.invoke('plugin:window|set_always_on_top', { value: true }));
  r.maximized = await settle(ipc.invoke('plugin:window|is_maximized'));
  r.save = await settle(ipc.invoke('plugin:dialog|save', { defaultPath: 'notes.json', filters: [{ name: 'JSON', extensions: ['json'] }] }));
  while (!(await ipc.invoke('fixture_notes_ready'))) await sleep(20);
  r.pong = await new Promise((resolve) => {
    ipc.listen('fixture:pong', (event) => resolve(event.payload)).then(() => ipc.emitTo('notes', 'fixture:ping', { n: 1 }));
  });
  r.native = await new Promise((resolve) => {
    ipc.listen('fixture:native', (event) => resolve(event.payload)).then(() => ipc.invoke('fixture_emit'));
  });
  while (!(await ipc.invoke('fixture_stranger_done'))) await sleep(20);
  await ipc.invoke('fixture_report', r);
})();
</script></body></html>)";

// The notes page answers a ping from the main page with a pong to it.
constexpr const char* kNotesPage = R"(<!doctype html><html><body><script>
const ipc = window.__QUILLO_IPC__;
ipc.listen('fixture:ping', (event) => ipc.emitTo('main', 'fixture:pong', { got: event.payload, from: ipc.windowLabel }))
  .then(() => ipc.invoke('fixture_mark_notes_ready'));
</script></body></html>)";

// A page of another origin in a window the table knows: every call of it is refused.
constexpr const char* kStrangerPage = R"(<!doctype html><html><body><script>
(async () => {
  for (const name of ['check_accessibility_permission', 'plugin:event|emit']) {
    try { await window.__QUILLO_IPC__.invoke(name, { event: 'x' }); } catch (error) {}
  }
})();
</script></body></html>)";

// Escapes each byte that is not a letter or digit, so that quotes, spaces or a # in the page
// cannot end or alter the URL. "<p>" becomes "%3Cp%3E".
std::string data_url(std::string_view html) {
  std::string url = "data:text/html,";
  // The byte must be unsigned: isalnum is undefined for negative values, and a sign-extended byte
  // would print as more than two hex digits.
  for (unsigned char c : html) {
    if (std::isalnum(c)) {
      url += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

framework::WindowSpec window(std::string label, std::string url, bool visible) {
  framework::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  // Reads spec.label, since the label parameter has already been moved from. The save dialog check
  // later expects the title "Bridge main" built here.
  spec.title = "Bridge " + spec.label;
  spec.width = 420;
  spec.height = 320;
  spec.visible = visible;
  return spec;
}

// The rows pair commands the main page calls with small handlers, so the test exercises argument
// checking, the choice of thread and the way results travel back. A port of type std::uint16_t
// makes 70000 and 8080.5 fail before the handler runs.
commands::CommandRows fixture_rows() {
  using namespace commands;
  return {
      command("quillo_notes_set_mcp_port", RunsOn::EventLoop, params(arg<std::uint16_t>("port")),
              [](std::uint16_t port) { return OrderedJson{{"readWriteEnabled", false}, {"httpPort", port}}; }),
      command("insert_text_to_focused", RunsOn::EventLoop,
              params(arg<std::string>("text"), app(), state<program::AppState>()), [](std::string, App&, program::AppState&) {}),
      command("set_input_device", RunsOn::Task, params(arg<std::string>("name")), [](std::string name) {
        // g_main_context_is_owner(nullptr) asks whether the calling thread owns the default main
        // context. A pool thread does not while the loop runs elsewhere, so a command run as a
        // task should report false.
        return OrderedJson{{"name", name}, {"onEventLoop", gtk_main_level() > 0 && g_main_context_is_owner(nullptr)}};
      }),
      // Emits from a pool thread.
      command("fixture_emit", RunsOn::Task, params(app()), [](App& app) { return app.emit("fixture:native", Json{{"n", 2}}); }),
  };
}

// Answers the save dialog once it shows, as the user would: opens a folder, and once the
// chooser has had time to load it, saves there.
struct DialogAnswerer {
  // The folder to save in. The test expects the chosen path to be this folder plus the name the
  // page proposed.
  std::filesystem::path folder;
  std::string parent_title;  // the title of the window the dialog belongs to
  std::string opened_in;     // the folder the dialog showed first
  // Counts the polls that found the dialog. Zero means it has not appeared yet, which poll needs
  // to tell "not yet" from "already closed".
  int ticks_shown = 0;

  // A timer callback that moves on by one step per tick: wait for the dialog, note its parent and
  // first folder, switch to the target folder, then press the accept button on a later tick. It
  // returns to the event loop in between, so the chooser can load the folder.
  static gboolean poll(gpointer data) {
    auto* self = static_cast<DialogAnswerer*>(data);
    GtkWidget* dialog = shown_file_chooser();
    // No dialog after one was seen means it has been answered, so the timer ends; before that,
    // polling goes on.
    if (!dialog) return self->ticks_shown ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    // The post-increment makes this true on the first tick with a dialog, so the parent's title is
    // read once.
    if (self->ticks_shown++ == 0) {
      GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
      // Without a parent the title is left empty, and the comparison in the test fails with a
      // clear message.
      self->parent_title = parent ? gtk_window_get_title(parent) : "";
    }
    if (self->opened_in.empty()) {
      // The chooser names no folder while it is still reading the one it was given.
      char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      // Leaves opened_in empty, so the next tick asks again.
      if (!current) return G_SOURCE_CONTINUE;
      // The string is copied before g_free releases GTK's buffer.
      self->opened_in = current;
      g_free(current);
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), self->folder.c_str());
    } else if (self->ticks_shown % 10 == 0) {
      // Pressed on every tenth tick while the dialog stays open. If the folder is known on tick 3,
      // the first press comes on tick 10, about 350 ms later at 50 ms per tick; if the dialog is
      // still there, tick 20 tries again.
      gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
    }
    return G_SOURCE_CONTINUE;
  }
};

TEST(BridgeWebview, PagesReachTheDispatcherTheAccessTableAndEachOther) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  // The last argument 0 keeps a backend that is already set in the environment.
  setenv("GSETTINGS_BACKEND", "memory", 0);  // the file chooser keeps its settings in memory
  char pattern[] = "/tmp/quillo-bridge-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  // The user's download folder, as the desktop names it (XDG user folders): a save dialog for a
  // bare file name opens there, not in the program's working folder.
  std::filesystem::create_directories(folder / "config");
  // The accented name takes non-ASCII bytes through the user folder file and the dialog.
  std::filesystem::create_directories(folder / "Téléchargements");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // GLib reads it.
  std::ofstream(folder / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (folder / "Téléchargements").string() << "\"\n";
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  const std::optional<std::string> kept_config_home = config_home ? std::optional<std::string>(config_home) : std::nullopt;
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  // GLib caches the user folders, so without this call a value read earlier would stay in force.
  g_reload_user_special_dirs_cache();

  std::map<std::string, std::string> pages{{"/index.html", kMainPage}, {"/notes.html", kNotesPage}};
  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.bridge-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.serve = [&](std::string_view url) -> Result<context::ServedAsset> {
    // Cuts the origin off the URL, which leaves a path such as "/notes.html" to look up.
    auto page = pages.find(std::string(url.substr(framework::gtk::kPageOrigin.size())));
    if (page == pages.end()) return err("not found");
    // No policy is sent, so the inline scripts of these pages may run.
    return context::ServedAsset{std::vector<std::uint8_t>(page->second.begin(), page->second.end()), "text/html",
                                std::nullopt};
  };
  // The overlay window has a label the access table knows, but its page comes from a data URL and
  // so not from the program's origin. Its refusals therefore depend on the origin and not on the
  // label.
  config.windows = {window("main", "index.html", true), window("notes", "notes.html", false),
                    window("overlay", data_url(kStrangerPage), false)};

  commands::CommandTable table({fixture_rows(), commands::accessibility_command_rows()});
  commands::TaskPool pool;
  std::atomic<bool> notes_ready{false};
  std::mutex mutex;
  std::vector<std::string> stranger_refusals;
  std::optional<Json> report;
  // The timer gets a raw pointer to this object, so it has to stay alive for the whole run.
  DialogAnswerer answerer{folder};

  framework::AppBuilder builder;
  // The insert_text_to_focused row asks for this state as a handler argument.
  builder.manage(std::make_shared<program::AppState>());
  access::install_access_table(builder, access::builtin_access_table());
  framework::gtk::add_page_operations(builder);
  // Records what the check refuses to the page of the other origin.
  builder.access_check([check = builder.access_check(), &mutex, &stranger_refusals](const framework::FrameworkCall& call) {
    // The wrapper returns the original check's result unchanged, so recording does not affect what
    // is allowed.
    Status allowed = check(call);
    if (!call.own_origin && !allowed) {
      std::lock_guard lock(mutex);
      stranger_refusals.push_back(call.window_label + ": " + allowed.error());
    }
    return allowed;
  });
  builder.invoke_handler([&](framework::CommandInvocation& call) {
    // Resolves the call and returns true, the sign that the handler has dealt with it.
    auto answer = [&](Json value) {
      call.responder->resolve(std::move(value));
      return true;
    };
    if (call.name == "fixture_mark_notes_ready") {
      // The notes page sends this once its listen promise has resolved. The main page waits for it
      // before it emits the ping, which could otherwise go out with no listener there.
      notes_ready = true;
      return answer(Json());
    }
    if (call.name == "fixture_notes_ready") return answer(Json(notes_ready.load()));
    if (call.name == "fixture_stranger_done") {
      std::lock_guard lock(mutex);
      // The other origin's page makes two calls, so two refusals mean it is done. The main page
      // polls this before it reports, because its report ends the application.
      return answer(Json(stranger_refusals.size() == 2));
    }
    if (call.name == "fixture_report") {
      report = std::get<Json>(call.body);
      call.app->exit(0);
      return answer(Json());
    }
    // Whatever is not a fixture command handled above goes to the real dispatcher, including
    // fixture_emit, which has a row in the table.
    return commands::dispatch_command(table, pool, call);
  });
  builder.setup([&](App& app) {
    // Started in setup, before the main page asks for the save dialog, and polls every 50 ms from
    // then on.
    g_timeout_add(50, DialogAnswerer::poll, &answerer);
    testing::end_without_report_after(app);
    return Status{};
  });

  Result<int> code = framework::gtk::run_gtk_app(builder, config);
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(*code, 0) << "the page did not report in time";
  // Fatal like the two checks before it, since the comparisons below dereference the report.
  ASSERT_TRUE(report);
  // The report crossed the bridge as a generic value: compared without regard to key order.
  auto expect = [&](const char* key, const char* outcome) {
    // Both sides are parsed into JSON with sorted keys, so key order cannot fail a comparison.
    // Arrays keep their order, which is why the page reports portKeys as an array.
    EXPECT_EQ(SortedJson::parse((*report)[key].dump()), SortedJson::parse(outcome)) << key;
  };
  expect("permission", R"({"value":true})");
  // The page also sent "extra", which no parameter names; the call succeeds all the same.
  expect("port", R"({"value":{"readWriteEnabled":false,"httpPort":8080}})");
  expect("portKeys", R"(["readWriteEnabled","httpPort"])");  // the record's declared order reaches the page
  // 70000 is above 65535, the largest value of the parameter's type, and is refused rather than
  // wrapped round.
  expect("portTooLarge",
         R"({"error":"invalid args `port` for command `quillo_notes_set_mcp_port`: invalid value: integer `70000`, expected u16"})");
  expect("portFraction",
         R"({"error":"invalid args `port` for command `quillo_notes_set_mcp_port`: invalid type: floating point `8080.5`, expected u16"})");
  expect("missingKey",
         R"({"error":"invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused missing required key text"})");
  expect("bytes",
         R"({"error":"invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused expected a value for key text but the IPC call used a bytes payload"})");
  expect("task", R"({"value":{"name":"USB Mic","onEventLoop":false}})");
  expect("unknown", R"({"error":"Command Focus_main not found"})");
  expect("close", R"({"error":"Command plugin:window|close not allowed by ACL"})");
  expect("readFile", R"({"error":"forbidden path: /etc/passwd"})");
  expect("shell",
         R"({"error":"the shell opens only mailto:, tel:, http:// and https:// addresses, not `file:///etc/passwd`"})");
  expect("onTop", R"({"value":null})");
  expect("maximized", R"({"value":false})");
  // The page proposed the bare name notes.json; the answer is that name in the folder the answerer
  // switched to.
  EXPECT_EQ((*report)["save"], (Json{{"value", (folder / "notes.json").string()}}));
  EXPECT_EQ(answerer.parent_title, "Bridge main");
  // Noted before the answerer changed the folder, so it shows where the dialog opened by itself.
  EXPECT_EQ(answerer.opened_in, (folder / "Téléchargements").string());
  // The variable belongs to the whole process: it goes back to its earlier value, or is unset if
  // it had none, and the GLib cache is reloaded to match.
  if (kept_config_home) setenv("XDG_CONFIG_HOME", kept_config_home->c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  g_reload_user_special_dirs_cache();
  // The nested payload proves the round trip: n went out with the ping and came back inside the
  // pong, along with the label of the window that answered.
  expect("pong", R"({"got":{"n":1},"from":"notes"})");
  expect("native", R"({"n":2})");
  // The order is fixed because the page awaits each call before it makes the next.
  EXPECT_EQ(stranger_refusals, (std::vector<std::string>{"overlay: Command check_accessibility_permission not allowed by ACL",
                                                         "overlay: Command plugin:event|emit not allowed by ACL"}));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quillo
