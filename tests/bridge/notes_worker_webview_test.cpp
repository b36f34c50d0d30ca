// The notes page's rendering worker in real WebKitGTK: a page on the program's own origin, under
// the pages' policy, starts the built worker file exactly as the notes page does (a module worker
// from the embedded table, served as start-up serves it) and gets the rendered HTML back.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#undef Status

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "context/services.h"
#include "framework/gtk/gtk_app.h"
#include "framework/service_addresses.h"
#include "program/startup.h"
#include "page_report.h"

namespace quillo {
namespace {

using framework::Json;

// Loads a small probe page in a window, lets its script start the embedded worker and send it
// Markdown, and checks the HTML that comes back. The test finds the worker's path in the asset
// table, writes it into the probe script, and takes the policy from the notes page as the program
// serves it. One serve callback answers the two probe paths from memory and passes the rest to the
// program's asset server. The page's first report ends the run.
constexpr std::string_view kProbePage = "/worker-probe.html";
constexpr std::string_view kProbeScript = "/worker-probe.js";

// The built worker's path below the origin: "/assets/htmlWorker-<hash>.js".
std::string built_worker_path(const context::AssetTable& table) {
  // Matches on the start and end of the path because the part between them changes with the build;
  // the first match wins.
  for (const context::EmbeddedAsset& asset : table.assets)
    if (asset.path.starts_with("/assets/htmlWorker") && asset.path.ends_with(".js")) return std::string(asset.path);
  // An empty path means that the table has no such file, which the test turns into a failure
  // before it starts a window.
  return {};
}

std::string probe_script(const std::string& worker_path) {
  // Reports a policy violation, a constructor error and a worker error as well as the answer, so a
  // failed start gives its reason instead of running into the deadline. The doubled backslashes in
  // the Markdown leave \n for JavaScript to read, which makes the blank line between heading and
  // paragraph.
  return "const report = (r) => window.__QUILLO_IPC__.invoke('fixture_report', r);\n"
         "document.addEventListener('securitypolicyviolation', (e) => report({ violation: e.violatedDirective + ' ' + e.blockedURI }));\n"
         "let worker;\n"
         "try { worker = new Worker(new URL('" + worker_path + "', location.href), { type: 'module' }); }\n"
         "catch (error) { report({ error: 'constructor: ' + String(error) }); }\n"
         "if (worker) {\n"
         "  worker.onmessage = (event) => report({ answer: event.data });\n"
         "  worker.onerror = (event) => report({ error: 'error event: ' + (event.message || 'no message') });\n"
         "  worker.postMessage({ id: 7, markdown: '# Title\\n\\nSome **bold** text' });\n"
         "}\n";
}

TEST(NotesWorkerWebview, TheBuiltRenderingWorkerAnswersOnThePagesOrigin) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const context::AssetTable& table = context::embedded_asset_table();
  const std::string worker_path = built_worker_path(table);
  ASSERT_FALSE(worker_path.empty()) << "the web build carries no rendering worker";

  const std::string configured = context::build_app_context(table).config.security.content_security_policy;
  std::ostringstream lines;
  // The lookup returns null for any name, which keeps the environment of the test run out of the
  // addresses.
  const framework::ServiceAddresses addresses =
      framework::resolve_service_addresses(context::builtin_service_defaults(), [](const char*) -> const char* { return nullptr; }, lines);
  const auto program_server = program::program_asset_server(table, configured, addresses, framework::gtk::kPageOrigin);
  // Asked for its policy alone; the page's content is not used.
  Result<context::ServedAsset> notes_page = program_server(std::string(framework::gtk::kPageOrigin) + "/notes.html");
  // Tests the result before the policy inside it, as the next line dereferences both.
  ASSERT_TRUE(notes_page && notes_page->content_security_policy) << "the notes page is served without its policy";
  const std::string notes_policy = *notes_page->content_security_policy;
  const std::string script = probe_script(worker_path);
  // Loads the script from its own path, so that it runs as an external module and not as inline
  // code under the notes page's policy.
  const std::string page = "<!doctype html><html><body><script type=\"module\" src=\"" + std::string(kProbeScript) +
                           "\"></script></body></html>";

  char pattern[] = "/tmp/quillo-notes-worker-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.notes-worker-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  std::vector<std::string> requests;
  config.serve = [&](std::string_view url) -> Result<context::ServedAsset> {
    const std::string path = context::asset_request_path(url, framework::gtk::kPageOrigin);
    // Recorded for all requests, so the last check can look for the worker's path.
    requests.push_back(path);
    // The probe page carries the notes page's own policy; everything else is the program's.
    if (path == kProbePage) return context::ServedAsset{{page.begin(), page.end()}, "text/html", notes_policy};
    // Sent without a policy, since the one that governs this script came with the page.
    if (path == kProbeScript) return context::ServedAsset{{script.begin(), script.end()}, "text/javascript", std::nullopt};
    return program_server(url);
  };
  framework::WindowSpec window;
  window.label = "notes";
  // Drops the leading slash: the window takes "worker-probe.html", while the request arrives as
  // "/worker-probe.html".
  window.url = std::string(kProbePage.substr(1));
  window.title = "Notes worker probe";
  window.width = 320;
  window.height = 200;
  config.windows = {window};

  const std::optional<Json> report = testing::run_until_page_reports(config);
  std::error_code ignored;
  // Done before the assertions, so that a failed one does not leave the folder behind.
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(report);
  // A report without "answer" holds a violation or an error, and the dump shows which.
  ASSERT_TRUE(report->contains("answer")) << report->dump();
  // The worker sends back the id of the request, here the 7 the probe script chose.
  EXPECT_EQ((*report)["answer"]["id"], 7);
  const std::string html = (*report)["answer"]["html"].get<std::string>();
  EXPECT_NE(html.find("<h1>Title</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<strong>bold</strong>"), std::string::npos) << html;
  // Shows that the worker file was fetched through this serve callback, and so from the program's
  // asset server.
  EXPECT_NE(std::find(requests.begin(), requests.end(), worker_path), requests.end());
}

}  // namespace
}  // namespace quillo
