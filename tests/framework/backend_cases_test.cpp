// The cases both webview backends share (webview_backend_cases.h), in real WebKitGTK pages on
// the test display: a page of the program's own origin makes each call through the bridge and
// fetches each asset, and reports what it got.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/gtk/gtk_app.h"
#include "webview_backend_cases.h"

namespace quillo::framework::gtk {
namespace {

using namespace std::chrono_literals;
namespace cases = backend_cases;

// The page has no inline script; its driver comes as a second request through the same serve
// function.
constexpr const char* kDriverPage = "<!doctype html><html><body><script src=\"/driver.js\"></script></body></html>";
// Each call's outcome as its promise settled, each asset as fetch saw it.
constexpr const char* kDriverScript = R"JS((async () => {
  const ipc = window.__QUILLO_IPC__;
  const todo = await ipc.invoke('cases');
  const calls = [];
  for (const call of todo.calls) {
    try {
      calls.push({ ok: true, value: (await ipc.invoke(call.command, call.args)) ?? null });
    } catch (error) {
      calls.push({ ok: false, error });
    }
  }
  const assets = [];
  for (const path of todo.assets) {
    const response = await fetch(path);
    assets.push({ status: response.status, type: response.headers.get('content-type'),
                  policy: response.headers.get('content-security-policy'), body: await response.text() });
  }
  await ipc.invoke('report', { calls, assets });
})();)JS";

// The page drives the test: it fetches the work list with the cases command, runs each entry in
// turn, and sends the outcomes with report, which ends the application. The comparisons run after
// that, on the reported data.
TEST(BackendCases, TheSharedCallsAndAssetsInWebKitGtkPages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  char pattern[] = "/tmp/quillo-backend-cases.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  GtkAppConfig config;
  config.identifier = "com.quillo.backend-cases-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.serve = [](std::string_view url) -> Result<context::ServedAsset> {
    // Cutting off the origin leaves the path with its leading slash, such as /driver.js, the form
    // in which the cases are looked up.
    std::string path(url.substr(std::string_view(kPageOrigin).size()));
    if (path == "/driver.html") return context::ServedAsset{Bytes(kDriverPage, kDriverPage + std::strlen(kDriverPage)), "text/html", cases::kPagePolicy};
    if (path == "/driver.js")
      return context::ServedAsset{Bytes(kDriverScript, kDriverScript + std::strlen(kDriverScript)), "text/javascript", std::nullopt};
    std::optional<cases::CaseAsset> asset = cases::case_asset(path);
    // A path without a case is answered with an error, so the page's fetch sees how the backend
    // presents a failed asset.
    if (!asset) return err(cases::kBrokenText);
    return context::ServedAsset{Bytes(asset->body.begin(), asset->body.end()), asset->content_type, asset->policy,
                                  asset->status};
  };
  WindowSpec main;
  main.label = "main";
  main.url = "driver.html";
  main.title = "Backend cases";
  main.width = 300;
  main.height = 200;
  config.windows = {main};

  // The work list keeps the order of the case tables, and the page answers in that order. The
  // comparisons at the end rely on this to pair answers with cases by index.
  Json todo{{"calls", Json::array()}, {"assets", Json::array()}};
  for (const cases::CallCase& c : cases::kCallCases)
    todo["calls"].push_back({{"command", c.command}, {"args", Json::parse(c.args_json)}});
  for (const cases::AssetCase& c : cases::kAssetCases) todo["assets"].push_back(c.path);
  std::optional<Json> report;
  AppBuilder builder;
  // One operation is refused by name and the rest pass, so the shared cases can cover a refusal
  // along with normal answers.
  builder.access_check([](const FrameworkCall& call) -> Status {
    if (call.operation == cases::kRefusedOperation) return err(cases::kRefusal);
    return {};
  });
  builder.setup([](App& app) {
    // Ends a run that hangs instead of letting it block the suite.
    std::weak_ptr<App> weak = app.shared_from_this();
    std::thread([weak] {
      std::this_thread::sleep_for(120s);
      // The weak pointer keeps the sleeping thread from prolonging the application's life. Code 99
      // differs from the 0 of a normal end, so a timeout fails the check on the exit code.
      if (auto app = weak.lock()) app->exit(99);
    }).detach();
    return Status{};
  });
  // The lambda captures locals by reference, which holds because run_gtk_app returns before they
  // go out of scope.
  builder.invoke_handler([&](CommandInvocation& call) {
    if (call.name == "cases") call.responder->resolve(todo);
    else if (call.name == "echo") call.responder->resolve(Json{{"args", std::get<Json>(call.body)}, {"window", call.window_label}});
    else if (call.name == "fails") call.responder->reject(Json("it failed"));
    else if (call.name == "report") {
      report = std::get<Json>(call.body);
      // The answer goes out before the exit is requested, so the page's last promise is not left
      // open by this handler.
      call.responder->resolve(Json());
      call.app->exit(0);
    } else {
      // False tells the bridge that no command of this name exists, and the bridge then answers
      // the page itself.
      return false;
    }
    return true;
  });
  Result<int> code = run_gtk_app(builder, config);
  std::error_code ignored;
  // The folder is removed before the assertions, since a failed ASSERT returns from the test at
  // once.
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(*code, 0);
  // A clean exit code alone does not prove that the outcomes arrived.
  ASSERT_TRUE(report);
  for (std::size_t i = 0; i < std::size(cases::kCallCases); ++i)
    EXPECT_EQ((*report)["calls"][i], Json::parse(cases::kCallCases[i].answer_json)) << cases::kCallCases[i].name;
  for (std::size_t i = 0; i < std::size(cases::kAssetCases); ++i) {
    const cases::AssetCase& c = cases::kAssetCases[i];
    const Json& got = (*report)["assets"][i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(got["status"], c.status);
    EXPECT_EQ(got["type"], c.content_type);
    // fetch gives null for a header that is absent, so a case without a policy is compared with
    // JSON null and fails if a policy header was sent.
    EXPECT_EQ(got["policy"], c.policy ? Json(c.policy) : Json());
    EXPECT_EQ(got["body"], c.body);
  }
}

}  // namespace
}  // namespace quillo::framework::gtk
