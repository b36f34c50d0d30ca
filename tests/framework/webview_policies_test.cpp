// The views' policies in real WebKitGTK pages on the test display: where clicked links, script
// navigations and new windows go, where downloads land, which pages may notify (through a
// recording notification service on a private session bus), which page reads the clipboard, a
// sound cue without a gesture (from an object URL, as the pages play theirs), and texts with lone
// surrogates across the bridge. Each case runs one application to its end.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/private_files.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/page_operations.h"
#include "shown_file_chooser.h"

namespace quillo::framework::gtk {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

WebKitWebView* view_of_window(const std::string& title) {
  WebKitWebView* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(item->data));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (t && t == title && child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(toplevels);
  return found;
}

// A left click of the user at a point of the view, as GTK hands it to WebKit.
void click(WebKitWebView* view, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Answers the save dialogs as they show, each into the next folder of the list, with the
// name the page proposed.
struct DialogAnswerer {
  std::deque<std::filesystem::path> folders;
  int ticks_shown = 0;

  static gboolean poll(gpointer data) {
    auto* self = static_cast<DialogAnswerer*>(data);
    GtkWidget* dialog = shown_file_chooser();
    if (!dialog || self->folders.empty()) {
      self->ticks_shown = 0;
      return G_SOURCE_CONTINUE;
    }
    if (self->ticks_shown++ == 0) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), self->folders.front().c_str());
    } else if (self->ticks_shown % 10 == 0) {
      self->folders.pop_front();
      gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
    }
    return G_SOURCE_CONTINUE;
  }
};

// A short cue as the pages' sounds are: 16-bit mono PCM.
std::string wav_cue() {
  const std::uint32_t rate = 44100, samples = rate / 5;
  std::string pcm;
  for (std::uint32_t i = 0; i < samples; ++i) {
    auto value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    pcm += static_cast<char>(value & 0xff);
    pcm += static_cast<char>((value >> 8) & 0xff);
  }
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + u32(36 + pcm.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) +
         u16(16) + "data" + u32(pcm.size()) + pcm;
}

class WebviewPolicies : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    setenv("GSETTINGS_BACKEND", "memory", 0);
    char pattern[] = "/tmp/quillo-policy-test.XXXXXX";
    folder_ = mkdtemp(pattern);
    config_.identifier = "com.quillo.policy-test";
    config_.data_dir = folder_ / "data";
    config_.cache_dir = folder_ / "cache";
    config_.runtime_dir = folder_ / "runtime";
    // Pages of the program's origin and of another host of the same scheme.
    config_.serve = [this](std::string_view url) -> Result<context::ServedAsset> {
      auto page = assets_.find(std::string(url.substr(std::string_view("quillo://").size())));
      if (page == assets_.end()) return err("not found");
      const auto& [bytes, type] = page->second;
      return context::ServedAsset{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), type, std::nullopt};
    };
    config_.open_with_desktop = [this](const std::string& url) {
      handed_.push_back(url);
      return Status{};
    };
    add_page_operations(builder_);
    builder_.invoke_handler([this](CommandInvocation& call) {
      auto found = commands_.find(call.name);
      if (found == commands_.end()) return false;
      call.responder->resolve(found->second(*call.app, std::get<Json>(call.body)));
      return true;
    });
    commands_["fixture_report"] = [this](App& app, const Json& args) {
      report_ = args;
      app.exit(0);
      return Json();
    };
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  void page(const std::string& address, std::string html) { assets_[address] = {std::move(html), "text/html"}; }

  // A page of another origin has no commands: it speaks through "plugin:fixture|stranger", whose
  // last arguments this gives.
  std::optional<Json>& listen_to_stranger() {
    builder_.access_check([](const FrameworkCall&) { return Status{}; });
    builder_.framework_operation("plugin:fixture|stranger", [this](App&, const FrameworkCall&, const Json& args,
                                                                   std::shared_ptr<Responder> responder) {
      stranger_ = args;
      responder->resolve(Json());
    });
    return stranger_;
  }

  static WindowSpec window(std::string label, std::string url) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.url = std::move(url);
    spec.title = "Policy " + spec.label;
    spec.width = 400;
    spec.height = 300;
    return spec;
  }

  // Runs the application until a page reports (or 60 s pass) and gives the report.
  Json run(std::vector<WindowSpec> windows) {
    config_.windows = std::move(windows);
    builder_.setup([this](App& app) {
      if (setup_) setup_(app);
      std::thread([weak = std::weak_ptr<App>(app.shared_from_this())] {
        std::this_thread::sleep_for(60s);
        if (auto app = weak.lock()) app->exit(99);
      }).detach();
      return Status{};
    });
    Result<int> code = run_gtk_app(builder_, config_);
    EXPECT_TRUE(code) << code.error();
    EXPECT_EQ(code ? *code : -1, 0) << "the page did not report in time";
    return report_;
  }

  std::filesystem::path folder_;
  GtkAppConfig config_;
  AppBuilder builder_;
  std::map<std::string, std::pair<std::string, std::string>> assets_;  // "host/path" -> bytes, type
  std::map<std::string, std::function<Json(App&, const Json&)>> commands_;
  std::function<void(App&)> setup_;
  std::vector<std::string> handed_;
  std::optional<Json> stranger_;
  Json report_;
};

// Clicks each element the page names, in order, then the page's "done" button once the view
// has settled; the page reports what it still holds.
constexpr const char* kNavigationPage = R"HTML(<!doctype html><html><body style="margin:0">
<a id="other" href="quillo://otherhost/index.html">other origin</a><br>
<a id="web" href="http://example.test/help">web</a><br>
<a id="blank" href="https://example.test/blank" target="_blank">new window</a><br>
<a id="file" href="file:///etc/hostname">file</a><br>
<a id="about" href="about:blank">about</a><br>
<a id="cursor" href="cursor://anysphere.cursor-deeplink/mcp/install?name=quillo-notes&config=e30=">install</a><br>
<button id="script" onclick="location.href='https://127.0.0.1:9/script'">script</button><br>
<button id="opener" onclick="window.open('https://example.test/opened')">opener</button><br>
<button id="done" onclick="ipc.invoke('fixture_report', { marker, loads: performance.getEntriesByType('navigation').length, href: location.href })">done</button>
<script>
const ipc = window.__QUILLO_IPC__;
const marker = String(Math.random());
// Script navigations without the user: refused, or held off the main frame.
location.href = 'https://127.0.0.1:9/timer';
setTimeout(() => { location.href = 'mailto:nobody@example.test'; window.open('https://example.test/popup'); }, 0);
const points = ['other', 'web', 'blank', 'file', 'about', 'cursor', 'script', 'opener', 'done'].map((id) => {
  const box = document.getElementById(id).getBoundingClientRect();
  return { x: box.left + 4, y: box.top + box.height / 2 };
});
ipc.invoke('fixture_loaded', { marker, points });
</script></body></html>)HTML";

TEST_F(WebviewPolicies, ClickedOutsideLinksGoToTheDesktopAndThePageStays) {
  page("localhost/index.html", kNavigationPage);
  page("otherhost/index.html", "<p>other</p>");
  std::vector<std::string> markers;
  std::deque<Json> points;
  guint clicker = 0;
  commands_["fixture_loaded"] = [&](App&, const Json& args) {
    markers.push_back(args["marker"]);
    for (const Json& point : args["points"]) points.push_back(point);
    // One click per tick; the last ("done") waits until the refused and failed loads are over.
    clicker = g_timeout_add(50, +[](gpointer data) -> gboolean {
      auto& queue = *static_cast<std::deque<Json>*>(data);
      WebKitWebView* view = view_of_window("Policy main");
      if (queue.empty() || !view) return G_SOURCE_CONTINUE;
      if (queue.size() == 1 && webkit_web_view_is_loading(view)) return G_SOURCE_CONTINUE;
      click(view, queue.front()["x"].get<double>(), queue.front()["y"].get<double>());
      queue.pop_front();
      return G_SOURCE_CONTINUE;
    }, &points);
    return Json();
  };
  Json report = run({window("main", "index.html")});
  if (clicker) g_source_remove(clicker);
  EXPECT_EQ(handed_, (std::vector<std::string>{"http://example.test/help", "https://example.test/blank",
                                               "cursor://anysphere.cursor-deeplink/mcp/install?name=quillo-notes&config=e30=",
                                               "https://example.test/opened"}));
  ASSERT_EQ(markers.size(), 1u) << "the page was loaded again";
  EXPECT_EQ(report["marker"], markers[0]);
  EXPECT_EQ(report["href"], "quillo://localhost/index.html");
}

// Saves through the dialog and then as the notes export's fallback does: an object URL, a link
// with a download name, a click.
constexpr const char* kDownloadPage = R"HTML(<!doctype html><html><body><script>
const ipc = window.__QUILLO_IPC__;
const download = (text, name) => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
};
const arrived = async (path) => { while (!(await ipc.invoke('fixture_exists', { path }))) await new Promise((r) => setTimeout(r, 20)); };
(async () => {
  const r = {};
  const folders = await ipc.invoke('fixture_folders');
  r.chosen = await ipc.invoke('plugin:dialog|save', { defaultPath: 'chosen.txt' });
  download('after the dialog', 'export.txt');
  await arrived(r.chosen);
  download('no dialog', 'notes.txt');
  await arrived(folders.downloads + '/notes (1).txt');
  const failure = new Promise((resolve) => ipc.listen('download:failed', (event) => resolve(event.payload)));
  r.gone = await ipc.invoke('plugin:dialog|save', { defaultPath: 'lost.txt' });
  await ipc.invoke('fixture_remove_gone');
  download('lost', 'export.txt');
  r.failure = await failure;
  await ipc.invoke('fixture_report', r);
})();
</script></body></html>)HTML";

TEST_F(WebviewPolicies, DownloadsGoWhereTheUserChoseElseToAFreeNameInTheDownloadFolder) {
  page("localhost/index.html", kDownloadPage);
  std::filesystem::path chosen = folder_ / "chosen", gone = folder_ / "gone", downloads = folder_ / "Downloads";
  for (const auto& path : {chosen, gone, downloads}) std::filesystem::create_directories(path);
  std::ofstream(downloads / "notes.txt") << "already here";
  config_.download_dir = downloads;
  DialogAnswerer answerer{{chosen, gone}};
  guint answering = 0;
  setup_ = [&](App&) { answering = g_timeout_add(50, DialogAnswerer::poll, &answerer); };
  commands_["fixture_folders"] = [&](App&, const Json&) { return Json{{"downloads", downloads.string()}}; };
  commands_["fixture_exists"] = [](App&, const Json& args) {
    return Json(std::filesystem::exists(args["path"].get<std::string>()));
  };
  commands_["fixture_remove_gone"] = [&](App&, const Json&) {
    std::filesystem::remove_all(gone);
    return Json();
  };
  Json report = run({window("main", "index.html")});
  if (answering) g_source_remove(answering);
  EXPECT_EQ(report["chosen"], (chosen / "chosen.txt").string());
  EXPECT_EQ(read_file(chosen / "chosen.txt"), "after the dialog");
  EXPECT_FALSE(std::filesystem::exists(downloads / "export.txt"));
  EXPECT_EQ(read_file(downloads / "notes.txt"), "already here");
  EXPECT_EQ(read_file(downloads / "notes (1).txt"), "no dialog");
  EXPECT_EQ(report["failure"]["fileName"], "lost.txt");
  EXPECT_EQ(report["failure"]["message"], "the folder " + gone.string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "lost.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(g_get_home_dir()) / "export.txt"));
  // The webview's own files are the user's alone; a download is the user's file, with the mode
  // the user's mask gives a new one.
  const mode_t user_mode = 0666 & ~core::user_file_mask();
  for (const auto& path : {chosen / "chosen.txt", downloads / "notes (1).txt"}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, user_mode) << path;
  }
}

// The notification service of a private session bus: the recorder under dbus-run-session.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(const std::filesystem::path& folder)
      : address_file_(folder / "bus-address"), record_(folder / "notifications.jsonl") {
    const char* build = std::getenv("QUILLO_BUILD_DIR");
    std::string recorder = std::string(build ? build : ".") + "/tests/framework/notification_recorder";
    // A bus that starts no services: nothing outlives the case (the accessibility bus would).
    std::filesystem::path bus_config = folder / "bus.conf";
    std::ofstream(bus_config) << R"(<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>
<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*"/><allow receive_sender="*"/>
<allow own="*"/></policy></busconfig>)";
    std::string config_option = "--config-file=" + bus_config.string();
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      int log = open((folder / "bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      execlp("dbus-run-session", "dbus-run-session", config_option.c_str(), "--", recorder.c_str(),
             address_file_.c_str(), record_.c_str(), nullptr);
      _exit(127);
    }
    close(input[0]);
    stdin_ = input[1];
    for (int i = 0; i < 400 && address().empty(); ++i) std::this_thread::sleep_for(50ms);
  }
  ~NotificationRecorder() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  std::string address() const {
    std::string text = read_file(address_file_);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::vector<Json> notifications() const {
    std::vector<Json> lines;
    std::istringstream text(read_file(record_));
    for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
    return lines;
  }

 private:
  std::filesystem::path address_file_, record_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

constexpr const char* kNotifyingPage = R"HTML(<!doctype html><html><body style="margin:0">
<button id="ask" style="width:200px;height:100px">ask</button><script>
const ipc = window.__QUILLO_IPC__;
const before = Notification.permission;
document.getElementById('ask').onclick = async () => {
  const asked = await Notification.requestPermission();
  new Notification('Quillo transcript ready', { body: 'Your transcript is ready.' });
  // The loop keeps running until the service has the notification (or the case times out).
  while (!(await ipc.invoke('fixture_stranger_asked')) || !(await ipc.invoke('fixture_notified')))
    await new Promise((r) => setTimeout(r, 20));
  await ipc.invoke('fixture_report', { before, asked });
};
ipc.invoke('fixture_ready');
</script></body></html>)HTML";

constexpr const char* kStrangerPage = R"HTML(<!doctype html><html><body style="margin:0">
<button id="ask" style="width:200px;height:100px">ask</button><script>
const ipc = window.__QUILLO_IPC__;
document.getElementById('ask').onclick = async () => {
  const asked = await Notification.requestPermission();
  new Notification('from elsewhere', { body: 'never shown' });
  ipc.invoke('plugin:fixture|stranger', { asked });
};
ipc.invoke('plugin:fixture|stranger_ready');
</script></body></html>)HTML";

TEST_F(WebviewPolicies, OwnPagesNotifyThroughTheDesktopServiceOtherOriginsAreRefused) {
  NotificationRecorder recorder(folder_);
  ASSERT_FALSE(recorder.address().empty()) << "the notification recorder did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", recorder.address().c_str(), 1);
  page("localhost/index.html", kNotifyingPage);
  page("otherhost/stranger.html", kStrangerPage);
  static const std::uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255};
  config_.window_icon = {pixels, 2, 2};
  std::optional<Json>& stranger = listen_to_stranger();
  builder_.framework_operation("plugin:fixture|stranger_ready", [](App&, const FrameworkCall&, const Json&,
                                                                    std::shared_ptr<Responder> responder) {
    click(view_of_window("Policy stranger"), 50, 50);
    responder->resolve(Json());
  });
  commands_["fixture_stranger_asked"] = [&](App&, const Json&) { return Json(stranger.has_value()); };
  commands_["fixture_notified"] = [&](App&, const Json&) { return Json(!recorder.notifications().empty()); };
  commands_["fixture_ready"] = [](App&, const Json&) {
    click(view_of_window("Policy main"), 50, 50);
    return Json();
  };
  Json report = run({window("main", "index.html"), window("stranger", "quillo://otherhost/stranger.html")});
  EXPECT_EQ(report["before"], "granted");
  EXPECT_EQ(report["asked"], "granted");
  ASSERT_TRUE(stranger);
  EXPECT_EQ((*stranger)["asked"], "denied");
  std::vector<Json> shown = recorder.notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["summary"], "Quillo transcript ready");
  EXPECT_EQ(shown[0]["body"], "Your transcript is ready.");
  EXPECT_EQ(shown[0]["desktopEntry"], "com.quillo.policy-test");
  EXPECT_EQ(shown[0]["image"], (Json{2, 2, 8, true, 8, 4, 16}));
}

constexpr const char* kSoundAndTextsPage = R"HTML(<!doctype html><html><body><script>
const ipc = window.__QUILLO_IPC__;
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
(async () => {
  const r = {};
  // The cue as pages play theirs: the embedded file's bytes behind an object URL.
  const cue = new Audio(URL.createObjectURL(await (await fetch('/sounds/cue.wav')).blob()));
  r.sound = await new Promise((resolve) => {
    cue.onended = () => resolve('ended');
    cue.onerror = () => resolve('error ' + cue.error.code);
    cue.play().catch((error) => resolve(error.name));
  });
  r.echo = await settle(ipc.invoke('fixture_echo', { text: 'a\uD800b', ['\uDC00key']: ['\uDBFF', 'ok \uD83D\uDE00'], typed: '\\ud800 \\\uD800' }));
  r.event = await new Promise((resolve) => {
    ipc.listen('fixture:lone', (event) => resolve(event.payload)).then(() => ipc.emit('fixture:lone', { low: '\uDC00!' }));
  });
  r.unreadable = JSON.parse(await window.webkit.messageHandlers.quillo.postMessage('{"token": "\\uD800"}'));
  await ipc.invoke('fixture_report', r);
})();
</script></body></html>)HTML";

TEST_F(WebviewPolicies, CuesPlayWithoutAGestureAndTheBridgeCarriesLoneSurrogates) {
  page("localhost/index.html", kSoundAndTextsPage);
  assets_["localhost/sounds/cue.wav"] = {wav_cue(), "audio/wav"};
  commands_["fixture_echo"] = [](App&, const Json& args) { return args; };
  Json report = run({window("main", "index.html")});
  EXPECT_EQ(report["sound"], "ended");
  EXPECT_EQ(report["echo"]["value"].dump(), Json::parse(R"({"text":"a\uFFFDb","\uFFFDkey":["\uFFFD","ok 😀"],"typed":"\\ud800 \\\uFFFD"})").dump());
  EXPECT_EQ(report["event"], (Json{{"low", "\uFFFD!"}}));
  EXPECT_EQ(report["unreadable"]["ok"], false);
  std::string error = report["unreadable"]["error"];
  EXPECT_TRUE(error.starts_with("the bridge could not read the message: ")) << error;
  EXPECT_EQ(error.find("last read"), std::string::npos) << error;
}

// The program's page reads the clipboard from a click; a frame of another origin cannot, neither
// from a click of its own nor with the page's gesture carried over by a message, not even when it
// announces a read on the page's channel; nor can a top page of another origin that has a bridge.
constexpr const char* kClipboardPage = R"HTML(<!doctype html><html><body style="margin:0">
<iframe id="frame" src="quillo://otherhost/frame.html" style="display:block;width:200px;height:60px;border:0"></iframe>
<button id="paste" style="width:200px;height:60px">paste</button>
<button id="forward" style="width:200px;height:60px">forward</button><script>
const ipc = window.__QUILLO_IPC__;
const frame = document.getElementById('frame');
const settle = (promise) => promise.then((text) => ({ text }), (error) => ({ refused: error.name }));
const waiting = {};
const next = (key) => new Promise((resolve) => { waiting[key] = resolve; });
const clickOn = (element) => {
  const box = element.getBoundingClientRect();
  ipc.invoke('fixture_click', { window: 'Policy main', x: box.left + box.width / 2, y: box.top + box.height / 2 });
};
// A click that reaches the view before it takes clicks (a busy machine maps it late) is lost: it
// is given again every 3 s until its answer comes.
const clickFor = async (element, key) => {
  const answer = next(key);
  for (let answered = false; !answered; ) {
    clickOn(element);
    answered = await Promise.race([answer.then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), 3000))]);
  }
  return answer;
};
const frameLoaded = next('loaded');
window.addEventListener('message', (event) => {
  if (event.source === frame.contentWindow) waiting[event.data.key](event.data.value);
});
document.getElementById('paste').onclick = () => settle(navigator.clipboard.readText()).then(waiting.paste);
document.getElementById('forward').onclick = () => frame.contentWindow.postMessage('read', '*');
(async () => {
  const r = {};
  await frameLoaded;
  r.withoutGesture = await settle(navigator.clipboard.readText());
  await ipc.invoke('fixture_fill_clipboard');
  r.page = await clickFor(document.getElementById('paste'), 'paste');
  r.frameClick = await clickFor(frame, 'clicked');
  r.frameWithPageGesture = await clickFor(document.getElementById('forward'), 'forwarded');
  r.pageAgain = await clickFor(document.getElementById('paste'), 'paste');
  const stranger = async (click) => {
    for (let turn = 0; ; turn += 1) {
      if (click && turn % 150 === 0) await ipc.invoke('fixture_click', { window: 'Policy stranger', x: 50, y: 30 });
      const seen = await ipc.invoke('fixture_stranger');
      if (seen) return seen;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  await stranger(false);
  await ipc.invoke('fixture_stranger_forget');
  r.stranger = await stranger(true);
  await ipc.invoke('fixture_report', r);
})();
</script></body></html>)HTML";

// Announces a read with a guessed token, as a frame might try, before each of its reads.
constexpr const char* kClipboardFrame = R"HTML(<!doctype html><html><body style="margin:0">
<button id="read" style="width:200px;height:60px">read</button><script>
const gate = window.webkit.messageHandlers.quilloClipboardRead;
const read = (key) => {
  gate.postMessage(JSON.stringify({ token: 'guessed', reading: true }));
  navigator.clipboard.readText().then((text) => ({ text }), (error) => ({ refused: error.name }))
    .then((value) => parent.postMessage({ key, value }, '*'));
};
document.getElementById('read').onclick = () => read('clicked');
window.addEventListener('message', () => read('forwarded'));
parent.postMessage({ key: 'loaded' }, '*');
</script></body></html>)HTML";

constexpr const char* kClipboardStranger = R"HTML(<!doctype html><html><body style="margin:0">
<button id="read" style="width:200px;height:60px">read</button><script>
document.getElementById('read').onclick = () => navigator.clipboard.readText().then((text) => ({ text }), (error) => ({ refused: error.name }))
  .then((outcome) => window.__QUILLO_IPC__.invoke('plugin:fixture|stranger', outcome));
window.__QUILLO_IPC__.invoke('plugin:fixture|stranger', { loaded: true });
</script></body></html>)HTML";

TEST_F(WebviewPolicies, OnlyTheProgramsTopPageReadsTheClipboard) {
  page("localhost/index.html", kClipboardPage);
  page("otherhost/frame.html", kClipboardFrame);
  page("otherhost/stranger.html", kClipboardStranger);
  config_.frame_origins = {"quillo://otherhost"};
  std::optional<Json>& stranger = listen_to_stranger();
  commands_["fixture_fill_clipboard"] = [](App&, const Json&) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "gsk_clipboard 1", -1);
    return Json();
  };
  commands_["fixture_click"] = [](App&, const Json& args) {
    click(view_of_window(args["window"]), args["x"].get<double>(), args["y"].get<double>());
    return Json();
  };
  // What the stranger said last: that it loaded, then what its read gave.
  commands_["fixture_stranger"] = [&](App&, const Json&) { return stranger.value_or(Json()); };
  commands_["fixture_stranger_forget"] = [&](App&, const Json&) {
    stranger.reset();
    return Json();
  };
  Json report = run({window("main", "index.html"), window("stranger", "quillo://otherhost/stranger.html")});
  const Json text{{"text", "gsk_clipboard 1"}}, refused{{"refused", "NotAllowedError"}};
  EXPECT_EQ(report["page"], text);
  EXPECT_EQ(report["pageAgain"], text);
  EXPECT_EQ(report["withoutGesture"], refused);
  EXPECT_EQ(report["frameClick"], refused);
  EXPECT_EQ(report["frameWithPageGesture"], refused);
  EXPECT_EQ(report["stranger"], refused);
}

}  // namespace
}  // namespace quillo::framework::gtk
