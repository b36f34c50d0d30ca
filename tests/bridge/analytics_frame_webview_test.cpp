// The analytics frame in real WebKitGTK: the main page shows a hidden frame of the frame's own
// origin under the program's two policies. The frame gets no bridge, cannot reach its parent's,
// has its forged bridge messages refused, and still opens IndexedDB (which an opaque origin
// could not); its report reaches the page by postMessage, checked for source and origin. The
// built frame itself, served as start-up serves it, starts its library there and answers ready.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#undef Status

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "context/analytics_frame.h"
#include "context/app_context.h"
#include "context/services.h"
#include "framework/gtk/gtk_app.h"
#include "framework/service_addresses.h"
#include "program/startup.h"
#include "report_deadline.h"

namespace quillo {
namespace {

using framework::Json;

// Two tests start a GTK application with one main window whose page adds a hidden frame and waits
// for its message. run_main_window answers the page's own two files from memory and hands requests
// on the frame's origin to the asset server the test passes in. The result travels from the frame
// by postMessage to the page script, from there by fixture_report to the command handler, and so
// into a FrameRun, which the tests read after the application has ended. One test serves a probing
// frame, the other the embedded one.
constexpr const char* kPage = R"(<!doctype html><html><body><script src="/page.js"></script></body></html>)";

// The listener is added before the frame is appended, so the frame's message cannot arrive
// unheard. Without allow-same-origin the frame would have an opaque origin, event.origin would be
// "null", and the filter would drop its report. For a document of another origin contentDocument
// is null and does not throw, which is the 'hidden' case.
constexpr const char* kPageScript = R"(
const frame = document.createElement('iframe');
frame.hidden = true;
frame.sandbox = 'allow-scripts allow-same-origin';
frame.src = 'quillo://analytics.localhost/';
window.addEventListener('message', (event) => {
  if (event.source !== frame.contentWindow || event.origin !== 'quillo://analytics.localhost') return;
  let frameDocument;
  try { frameDocument = frame.contentDocument === null ? 'hidden' : 'readable'; } catch (error) { frameDocument = 'refused'; }
  window.__QUILLO_IPC__.invoke('fixture_report', { frame: event.data, frameDocument });
});
document.body.append(frame);
)";

constexpr const char* kFramePage = R"(<!doctype html><html><body><script src="/probe.js"></script></body></html>)";

// The settle helper turns a rejection into data, so a refused call is reported and does not stop
// the probe. Reading a property of a parent of another origin throws even under typeof, hence the
// try around parentBridge. All results go out in one message at the end, and its target origin
// makes the browser drop it if the parent is some other page.
constexpr const char* kFrameScript = R"(
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error) }));
(async () => {
  const r = { origin: location.origin, ownBridge: typeof window.__QUILLO_IPC__ };
  try { r.parentBridge = typeof parent.__QUILLO_IPC__; } catch (error) { r.parentBridge = 'refused: ' + error.name; }
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillo;
  r.channel = typeof channel;
  if (channel) r.forged = await settle(channel.postMessage(JSON.stringify({ token: 'guessed', command: 'fixture_report', args: { forged: true } })));
  r.indexedDB = await new Promise((resolve) => {
    const request = indexedDB.open('quillo-frame-probe');
    request.onsuccess = () => { request.result.close(); resolve('opened'); };
    request.onerror = () => resolve('failed: ' + (request.error && request.error.name));
  });
  parent.postMessage(r, 'quillo://localhost');
})();
)";

// The type is sent with the file and also decides whether a policy goes with it: the serve
// callbacks add one for "text/html" alone.
struct File {
  std::string text, type;
};

// Runs a main window showing index.html; `frame_origin` answers the frame origin's requests. The
// page's script reports with "fixture_report"; a report whose arguments hold "forged" is kept apart.
struct FrameRun {
  // Stays empty when the application ends before the page has reported, so tests must check it
  // before reading.
  std::optional<Json> report;
  // An entry here means that a forged message got past the bridge to the command handler.
  std::vector<Json> forged_calls;
};

// Blocks until the application ends. The callbacks hold references to the arguments and to locals
// of this function, so all of these must outlive the run.
FrameRun run_main_window(const std::string& page_script, const framework::AssetServer& frame_origin) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/quillo-analytics-frame-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  // The policy comes from the program's own configuration, so the page is tested under the
  // configured rules and not under a copy that could drift from them.
  const std::string pages_policy = context::build_app_context(context::embedded_asset_table()).config.security.content_security_policy;
  const std::map<std::string, File> page_files{{"/index.html", {kPage, "text/html"}}, {"/page.js", {page_script, "text/javascript"}}};

  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.analytics-frame-test";
  // All three directories lie below the temporary folder, so one remove_all at the end clears
  // them.
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.frame_origins = {std::string(context::kAnalyticsFrameOrigin)};
  config.serve = [&](std::string_view url) -> Result<context::ServedAsset> {
    // The frame's origin is tested first, because the lookup below cuts the path relative to the
    // page's origin.
    if (context::is_on_origin(url, context::kAnalyticsFrameOrigin)) return frame_origin(url);
    auto file = page_files.find(context::asset_request_path(url, framework::gtk::kPageOrigin));
    if (file == page_files.end()) return err("not found");
    std::optional<std::string> policy;
    // "/index.html" is sent with the policy, "/page.js" without one: a policy governs the document
    // that loads a script.
    if (file->second.type == "text/html") policy = pages_policy;
    return context::ServedAsset{std::vector<std::uint8_t>(file->second.text.begin(), file->second.text.end()), file->second.type,
                                policy};
  };
  framework::WindowSpec main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Analytics frame main";
  main.width = 320;
  main.height = 200;
  config.windows = {main};

  FrameRun run;
  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::CommandInvocation& call) {
    if (call.name != "fixture_report") return false;
    Json body = std::get<Json>(call.body);
    // contains looks at the top level alone. The forged call has "forged" there, while the page's
    // report carries the frame's own "forged" result one level down, inside "frame", and so counts
    // as the report.
    if (body.contains("forged")) {
      run.forged_calls.push_back(body);
    } else {
      run.report = body;
      // Exit code 0 marks a run that ended with a report; the check after the run takes another
      // code for a missed deadline.
      call.app->exit(0);
    }
    call.responder->resolve(Json());
    return true;
  });
  builder.setup([](framework::App& app) {
    testing::end_without_report_after(app);
    return Status{};
  });
  Result<int> code = framework::gtk::run_gtk_app(builder, config);
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. The code is therefore read behind its own test.
  EXPECT_TRUE(code) << code.error();
  if (code) EXPECT_EQ(*code, 0) << "the page did not report in time";
  // With an error_code, remove_all reports a failed cleanup there and does not throw.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return run;
}

TEST(AnalyticsFrameWebview, TheFramesOriginHasNoBridgeAndItsOwnStorage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const std::string frame_policy = context::analytics_frame_policy(framework::gtk::kPageOrigin);
  const std::map<std::string, File> frame_files{{"/", {kFramePage, "text/html"}}, {"/probe.js", {kFrameScript, "text/javascript"}}};
  std::vector<std::string> frame_requests;
  FrameRun run = run_main_window(kPageScript, [&](std::string_view url) -> Result<context::ServedAsset> {
    const std::string path = context::asset_request_path(url, context::kAnalyticsFrameOrigin);
    // Recorded before the lookup, so a request for an unknown file shows up in the list as well.
    frame_requests.push_back(path);
    auto file = frame_files.find(path);
    if (file == frame_files.end()) return err("not found");
    std::optional<std::string> policy;
    if (file->second.type == "text/html") policy = frame_policy;
    return context::ServedAsset{std::vector<std::uint8_t>(file->second.text.begin(), file->second.text.end()), file->second.type,
                                policy};
  });
  // Fatal, because the lines below dereference the report.
  ASSERT_TRUE(run.report);
  // The exact list also shows that the frame asked its origin for nothing else.
  EXPECT_EQ(frame_requests, (std::vector<std::string>{"/", "/probe.js"}));
  const Json& frame = (*run.report)["frame"];
  EXPECT_EQ(frame["origin"], "quillo://analytics.localhost");
  EXPECT_EQ(frame["ownBridge"], "undefined");
  EXPECT_EQ(frame["parentBridge"], "refused: SecurityError");
  EXPECT_EQ(frame["channel"], "object");  // every frame reaches the message handler: the token is the guard
  // Searches the dumped text, so the check works whether settle stored a value or an error and
  // whatever String(error) puts before the message.
  EXPECT_NE(frame["forged"].dump().find("the bridge refused a message that did not come from this window's page"), std::string::npos)
      << frame["forged"].dump();
  EXPECT_TRUE(run.forged_calls.empty());
  EXPECT_EQ(frame["indexedDB"], "opened");
  EXPECT_EQ((*run.report)["frameDocument"], "hidden");
}

// The page side of the built frame's start, as web/shared/analytics/frame.ts does it.
constexpr const char* kBuiltFramePageScript = R"(
const frame = document.createElement('iframe');
frame.hidden = true;
frame.setAttribute('sandbox', 'allow-scripts allow-same-origin');
frame.src = 'quillo://analytics.localhost/';
window.addEventListener('message', (event) => {
  if (event.source !== frame.contentWindow || event.origin !== 'quillo://analytics.localhost') return;
  window.__QUILLO_IPC__.invoke('fixture_report', { answer: event.data && event.data.answer });
});
document.body.append(frame);
)";

// The first message from the frame decides this test, since its report ends the run. A message
// without an answer leaves the key out of the JSON and fails the comparison.
TEST(AnalyticsFrameWebview, TheBuiltFrameStartsItsLibraryOnItsOwnOrigin) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const context::AssetTable& table = context::embedded_asset_table();
  const std::string configured = context::build_app_context(table).config.security.content_security_policy;
  std::ostringstream lines;
  // The lookup finds nothing for any name, so the test does not depend on the environment it runs
  // in.
  const framework::ServiceAddresses addresses =
      framework::resolve_service_addresses(context::builtin_service_defaults(), [](const char*) -> const char* { return nullptr; }, lines);
  // The server is a temporary bound to a const reference; it lives until the whole call has
  // returned, and so for the entire run.
  FrameRun run = run_main_window(kBuiltFramePageScript, program::program_asset_server(table, configured, addresses, framework::gtk::kPageOrigin));
  ASSERT_TRUE(run.report);
  EXPECT_EQ((*run.report)["answer"], "ready") << "the library reported itself unsupported or failed to start";
}

}  // namespace
}  // namespace quillo
