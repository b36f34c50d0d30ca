// The analytics frame in real WebKitGTK: the main page shows a hidden frame of the frame's own
// origin under the program's two policies. The frame gets no bridge, cannot reach its parent's,
// has its forged bridge messages refused, and still opens IndexedDB (which an opaque origin
// could not); its report reaches the page by postMessage, checked for source and origin.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#undef Status

#include <cstdlib>
#include <filesystem>
#include <map>

#include "context/analytics_frame.h"
#include "context/app_context.h"
#include "framework/gtk/gtk_app.h"
#include "report_deadline.h"

namespace quillo {
namespace {

using framework::Json;

constexpr const char* kPage = R"(<!doctype html><html><body><script src="/page.js"></script></body></html>)";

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

TEST(AnalyticsFrameWebview, TheFramesOriginHasNoBridgeAndItsOwnStorage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  char pattern[] = "/tmp/quillo-analytics-frame-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);

  const std::string pages_policy = context::build_app_context(context::embedded_asset_table()).config.security.content_security_policy;
  const std::string frame_policy = context::analytics_frame_policy(framework::gtk::kPageOrigin);
  struct File {
    std::string text, type;
  };
  const std::map<std::string, File> page_files{{"/index.html", {kPage, "text/html"}}, {"/page.js", {kPageScript, "text/javascript"}}};
  const std::map<std::string, File> frame_files{{"/", {kFramePage, "text/html"}}, {"/probe.js", {kFrameScript, "text/javascript"}}};
  std::vector<std::string> frame_requests;

  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.analytics-frame-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.frame_origins = {std::string(context::kAnalyticsFrameOrigin)};
  config.serve = [&](std::string_view url) -> Result<context::ServedAsset> {
    const bool frame = context::is_on_origin(url, context::kAnalyticsFrameOrigin);
    const std::string path = context::asset_request_path(url, frame ? context::kAnalyticsFrameOrigin : framework::gtk::kPageOrigin);
    if (frame) frame_requests.push_back(path);
    const auto& files = frame ? frame_files : page_files;
    auto file = files.find(path);
    if (file == files.end()) return err("not found");
    std::optional<std::string> policy;
    if (file->second.type == "text/html") policy = frame ? frame_policy : pages_policy;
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

  std::optional<Json> report;
  std::vector<Json> forged_calls;
  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::CommandInvocation& call) {
    if (call.name != "fixture_report") return false;
    Json body = std::get<Json>(call.body);
    if (body.contains("forged")) {
      forged_calls.push_back(body);
    } else {
      report = body;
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
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(*code, 0) << "the frame did not report in time";
  ASSERT_TRUE(report);
  EXPECT_EQ(frame_requests, (std::vector<std::string>{"/", "/probe.js"}));
  const Json& frame = (*report)["frame"];
  EXPECT_EQ(frame["origin"], "quillo://analytics.localhost");
  EXPECT_EQ(frame["ownBridge"], "undefined");
  EXPECT_EQ(frame["parentBridge"], "refused: SecurityError");
  EXPECT_EQ(frame["channel"], "object");  // every frame reaches the message handler: the token is the guard
  EXPECT_NE(frame["forged"].dump().find("the bridge refused a message that did not come from this window's page"), std::string::npos)
      << frame["forged"].dump();
  EXPECT_TRUE(forged_calls.empty());
  EXPECT_EQ(frame["indexedDB"], "opened");
  EXPECT_EQ((*report)["frameDocument"], "hidden");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quillo
