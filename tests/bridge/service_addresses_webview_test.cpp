// A real WebKitGTK page with the program's own policy and the addresses start-up injects: an
// overridden service answers the page's fetch because the served policy allows its origin, while
// the same kind of address left at its default stays blocked.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#undef Status

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "context/app_context.h"
#include "context/services.h"
#include "program/startup.h"
#include "framework/gtk/gtk_app.h"
#include "framework/service_addresses.h"
#include "loopback_server.h"
#include "page_report.h"

namespace quillo {
namespace {

using cloud::testing::LoopbackServer;
using cloud::testing::reply;
using framework::Json;

// The script's path starts at the root, so it resolves to the page's own origin and arrives at
// `serve` as the key "/page.js".
constexpr const char* kPage = R"(<!doctype html><html><body><script src="/page.js"></script></body></html>)";

// Runs from the page's own origin, as the built pages' scripts do (the policy allows no inline script).
constexpr const char* kPageScript = R"(
const ipc = window.__QUILLO_IPC__;
const addresses = window.__QUILLO_SERVICE_ADDRESSES__;
const fetched = (url) => fetch(url).then((answer) => answer.text(), (error) => 'refused: ' + error.name);
(async () => {
  const r = { addresses: { ...addresses }, frozen: Object.isFrozen(addresses) };
  try { window.__QUILLO_SERVICE_ADDRESSES__ = {}; } catch (error) {}
  try { addresses.groq = 'https://elsewhere.example'; } catch (error) {}
  r.unchanged = window.__QUILLO_SERVICE_ADDRESSES__.groq === addresses.groq && addresses.groq === r.addresses.groq;
  r.groq = await fetched(addresses.groq + '/openai/v1/models');
  r.notOverridden = await fetched(window.fixtureOtherAddress);
  await ipc.invoke('fixture_report', r);
})();
)";

TEST(ServiceAddressesWebview, AnOverriddenServiceIsInjectedAndAllowedByTheServedPolicy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  // This must be a writable array and not a pointer to a literal, because mkdtemp replaces the X's
  // in place and returns a pointer to the same buffer.
  char pattern[] = "/tmp/quillo-addresses-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);

  // Both on loopback under the name "localhost", which the built-in policy does not allow.
  LoopbackServer groq, other;
  // Both replies carry the header that lets a page of another origin read them. Without it fetch
  // would reject the answers even where the policy allowed the address, and a refusal would no
  // longer point to the policy.
  groq.script(reply(200, "OK", R"({"data":[]})", {{"Access-Control-Allow-Origin", "*"}}));
  other.script(reply(200, "OK", "reached", {{"Access-Control-Allow-Origin", "*"}}));
  const std::string groq_address = "http://localhost:" + std::to_string(groq.port());
  const std::string other_address = "http://localhost:" + std::to_string(other.port()) + "/other";

  std::ostringstream lines;
  // The variable's value ends in a slash, while the log line and the address expected below have
  // none. The resolver therefore has to drop it, or the page would ask for "//openai/v1/models".
  std::map<std::string, std::string> environment{{"QUILLO_GROQ_BASE_URL", groq_address + "/"}};
  const framework::ServiceAddresses addresses = framework::resolve_service_addresses(
      context::builtin_service_defaults(), [&](const char* name) -> const char* {
        // The lookup answers like getenv, with null for a variable that is not set. It reads the
        // map instead of the process environment, so variables set on the machine cannot change
        // the result.
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      }, lines);
  EXPECT_EQ(lines.str(), "[services] groq uses " + groq_address + " (from QUILLO_GROQ_BASE_URL)\n");

  const std::string configured = context::build_app_context(context::embedded_asset_table()).config.security.content_security_policy;
  ASSERT_EQ(configured.find("http://localhost"), std::string::npos) << "the fixture needs an origin the policy does not allow";
  const std::string policy = program::page_policy(configured, addresses);
  // The second address reaches the page as a plain global put in front of the script. It is in
  // neither `addresses` nor the policy built from them, which is what makes it the one nobody
  // configured.
  std::map<std::string, std::pair<std::string, std::string>> files{
      {"/index.html", {kPage, "text/html"}},
      {"/page.js", {"window.fixtureOtherAddress = '" + other_address + "';\n" + kPageScript, "text/javascript"}}};

  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.addresses-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.service_addresses_script = framework::service_addresses_script(addresses);
  // The lambda holds `files` and `policy` by reference. Both are locals of the test and outlive
  // the run, which ends before run_until_page_reports returns.
  config.serve = [&](std::string_view url) -> Result<context::ServedAsset> {
    auto file = files.find(std::string(url.substr(framework::gtk::kPageOrigin.size())));
    if (file == files.end()) return err("not found");
    const auto& [text, type] = file->second;
    std::optional<std::string> served_policy;
    // The policy goes out with the document alone, since a document's policy governs the fetches
    // of the scripts it loads. The script itself is served with none.
    if (type == "text/html") served_policy = policy;
    return context::ServedAsset{std::vector<std::uint8_t>(text.begin(), text.end()), type, served_policy};
  };
  framework::WindowSpec main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Addresses main";
  main.width = 320;
  main.height = 200;
  config.windows = {main};

  const std::optional<Json> report = testing::run_until_page_reports(config);
  ASSERT_TRUE(report);
  Json expected_addresses = Json::object();
  // The expectation covers every resolved service and not just groq, so the page must also receive
  // those left at their defaults.
  for (const framework::ServiceAddress& service : addresses.services) expected_addresses[service.name] = service.address;
  EXPECT_EQ((*report)["addresses"], expected_addresses);
  EXPECT_EQ((*report)["addresses"]["groq"], groq_address);
  EXPECT_EQ((*report)["frozen"], true);
  EXPECT_EQ((*report)["unchanged"], true);
  EXPECT_EQ((*report)["groq"], R"({"data":[]})");
  ASSERT_EQ(groq.requests().size(), 1u);
  EXPECT_EQ(groq.requests()[0].request_line, "GET /openai/v1/models HTTP/1.1");
  // A fetch stopped by the policy rejects with a TypeError, but so does a failed connection. The
  // check below, that the server saw no request, tells the two apart.
  EXPECT_EQ((*report)["notOverridden"], "refused: TypeError");
  EXPECT_TRUE(other.requests().empty()) << "the policy let the page reach an address nobody configured";
  std::error_code ignored;
  // The overload taking an error code reports a failed removal there instead of throwing, so
  // leftovers in the folder cannot fail the test.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quillo
