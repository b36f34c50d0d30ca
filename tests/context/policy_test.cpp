/*
 * Checks how the Content-Security-Policy is put together: the configured text, the hashes added to
 * it for a served page, and the extra sources added beside listed ones. Expected headers are
 * compared as whole texts, so a change in order or spacing fails as well as a missing source. The
 * tests of the built-in text run on the embedded table, while the hash tests use small tables from
 * TestTable or plain hash lists. The last test ties the default service addresses to the policies
 * that must allow them.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "context/analytics_frame.h"
#include "context/app_context.h"
#include "context/services.h"
#include "test_table.h"

namespace quillo::context {
namespace {

using testing::TestTable;

const std::string kPolicyHost = QUILLO_POLICY_HOST;

TEST(ContentSecurityPolicy, IsTheBuiltInTextInItsConfiguredOrder) {
  // The analytics hosts are the analytics frame's alone (its own policy); the pages may show it.
  const std::string expected =
      "default-src 'self'; "
      "script-src 'self'; "
      "img-src 'self' data: https://i.ytimg.com https://www.youtube-nocookie.com https://www.youtube.com; "
      "style-src 'self' 'unsafe-inline'; "
      "frame-src 'self' https://www.youtube-nocookie.com https://www.youtube.com quillo://analytics.localhost; "
      "child-src 'self' https://www.youtube-nocookie.com https://www.youtube.com quillo://analytics.localhost; "
      "media-src 'self' blob: https://api.groq.com https://www.youtube-nocookie.com https://www.youtube.com; "
      "connect-src 'self' http://127.0.0.1:* https://api.groq.com https://api.groq.com/openai "
      "https://generativelanguage.googleapis.com https://" +
      kPolicyHost + " https://raw.githubusercontent.com https://www.youtube-nocookie.com https://www.youtube.com";
  EXPECT_EQ(build_app_context(embedded_asset_table()).config.security.content_security_policy, expected);
}

TEST(PagePolicyHeader, AppendsHashesToTheirDirectives) {
  const PolicyHash s1{PolicyHashKind::Script, "'sha256-one'"};
  const PolicyHash s2{PolicyHashKind::Script, "'sha256-two'"};
  const PolicyHash st{PolicyHashKind::Style, "'sha256-css'"};
  struct Case {
    const char* name;
    const char* policy;
    std::vector<PolicyHash> hashes;
    const char* header;
  };
  // Each hash goes to the end of the directive of its kind, so {st, s1} is split over style-src
  // and script-src. 'self' is put in before the hashes where it is missing, because a hash alone
  // does not let the page load its own script files by address.
  const Case cases[] = {
      {"after the configured sources, in list order", "default-src 'self'; script-src 'self' https://a.example; img-src data:",
       {s1, s2}, "default-src 'self'; script-src 'self' https://a.example 'sha256-one' 'sha256-two'; img-src data:"},
      {"a missing directive is added with 'self'", "default-src 'self'", {s1},
       "default-src 'self'; script-src 'self' 'sha256-one'"},
      {"'self' is added where it lacks", "script-src https://a.example", {s1},
       "script-src https://a.example 'self' 'sha256-one'"},
      {"style hashes go to style-src", "style-src 'self' 'unsafe-inline'; script-src 'self'", {st, s1},
       "style-src 'self' 'unsafe-inline' 'sha256-css'; script-src 'self' 'sha256-one'"},
      {"no hashes leave the policy as it is", "default-src 'self'; img-src 'self' data:", {},
       "default-src 'self'; img-src 'self' data:"},
      {"spacing and empty directives are normalised", " default-src   'self' ;; script-src\t'self';", {s1},
       "default-src 'self'; script-src 'self' 'sha256-one'"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_policy_header(c.policy, c.hashes), c.header) << c.name;
}

TEST(PagePolicyHashes, AreEveryScriptHashThenThePagesOwn) {
  const PolicyHash own{PolicyHashKind::Style, "'sha256-own'"};
  TestTable t;
  t.file("/index.html", "<html></html>").script_hash("'sha256-a'").script_hash("'sha256-b'").page("/index.html", {own}).page(
      "/notes.html");
  const AssetTable& table = t.table();
  auto texts = [&](std::string_view page) {
    std::vector<std::string> out;
    for (const PolicyHash& h : page_policy_hashes(table, page)) out.emplace_back(h.text);
    return out;
  };
  // The shared script hashes come first and the page's own last. A page that the table does not
  // list, /elsewhere.html, still gets the shared ones.
  EXPECT_EQ(texts("/index.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'", "'sha256-own'"}));
  EXPECT_EQ(texts("/notes.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(texts("/elsewhere.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
}

// A served page carries the configured policy with exactly the script hashes, in path order,
// after script-src's configured sources; nothing else changes and other files carry no policy.
TEST(PagePolicyHeader, OfAServedPageHasExactlyTheScriptHashesInPathOrder) {
  // The hashes are taken over these file bytes. TestTable sorts files and pages but not script
  // hashes, so the script_hash calls below must themselves follow path order.
  const std::string a = "export const a = 1;", b = "export const b = 2;", c = "import './a.js';";
  TestTable t;
  t.file("/index.html", "<!DOCTYPE html><html></html>")
      .file("/notes.html", "<!DOCTYPE html><html></html>")
      .file("/assets/a-11111111.js", a)
      .file("/assets/b-22222222.js", b)
      .file("/assets/c-33333333.js", c)
      .script_hash(testing::sha256_source(a))
      .script_hash(testing::sha256_source(b))
      .script_hash(testing::sha256_source(c))
      .page("/index.html")
      .page("/notes.html");
  const std::string policy = build_app_context(embedded_asset_table()).config.security.content_security_policy;
  const std::string configured_script_src = "script-src 'self'";
  // The semicolon proves that 'self' is the only configured script source. Without this check, the
  // replacement below could put the hashes in the middle of a longer list, or throw if the text is
  // not there.
  ASSERT_NE(policy.find(configured_script_src + ";"), std::string::npos);
  std::string expected = policy;
  expected.replace(expected.find(configured_script_src), configured_script_src.size(),
                   configured_script_src + " " + testing::sha256_source(a) + " " + testing::sha256_source(b) + " " +
                       testing::sha256_source(c));
  // Neither page has hashes of its own, so the three requests must give the same header, whichever
  // page answers the unknown path.
  for (const char* request : {"/", "/notes", "/unknown/page"}) {
    Result<ServedAsset> served = lookup_asset(t.table(), policy, request);
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->content_security_policy, expected) << request;
  }
  Result<ServedAsset> script = lookup_asset(t.table(), policy, "/assets/a-11111111.js");
  ASSERT_TRUE(script.ok());
  EXPECT_FALSE(script->content_security_policy.has_value());
}

TEST(PolicyWithAddedSources, AddsAnOriginWhereverTheListedOneIsAllowed) {
  const std::string policy =
      "default-src 'self'; img-src 'self' https://v.test; connect-src 'self' https://api.test/openai https://v.test; "
      "frame-src https://v.test";
  struct Case {
    const char* name;
    std::vector<SourceAddition> additions;
    std::string expected;
  };
  const Case cases[] = {
      {"none", {}, policy},
      {"an API: only the directive that lists it (here with a path below the origin)",
       {{"https://api.test", "http://localhost:4321"}},
       "default-src 'self'; img-src 'self' https://v.test; "
       "connect-src 'self' https://api.test/openai https://v.test http://localhost:4321; frame-src https://v.test"},
      {"the video host: every directive that lists it",
       {{"https://v.test", "https://video.example"}},
       "default-src 'self'; img-src 'self' https://v.test https://video.example; "
       "connect-src 'self' https://api.test/openai https://v.test https://video.example; "
       "frame-src https://v.test https://video.example"},
      {"an origin the policy does not list adds nothing", {{"https://mail.test", "http://127.0.0.1:9"}}, policy},
      {"a longer host name is another origin", {{"https://v.tes", "http://127.0.0.1:9"}}, policy},
      {"an origin already allowed is not repeated", {{"https://api.test", "https://v.test"}}, policy},
  };
  for (const Case& c : cases) EXPECT_EQ(policy_with_added_sources(policy, c.additions), c.expected) << c.name;
}

// The services' built-in addresses are the ones the pages' policy allows (the policy host is the
// build's setting; the analytics host is the analytics frame's), so an override is added beside each.
TEST(BuiltinServiceDefaults, AreAllowedByTheBuiltInPolicy) {
  const std::string pages = build_app_context(embedded_asset_table()).config.security.content_security_policy;
  const std::string frame = analytics_frame_policy("quillo://localhost");
  std::vector<std::string> names;
  for (const ServiceDefault& service : builtin_service_defaults()) {
    names.push_back(service.name);
    std::string upper = service.name;
    // The cast to unsigned char keeps toupper defined, as it does not accept negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(service.variable, "QUILLO_" + upper + "_BASE_URL");
    if (service.name != "email") {  // only the native side sends e-mail
      const std::string& policy = service.name == "analytics" ? frame : pages;
      // The space before the address makes it match from the start of a source. Its end is left
      // open, so a source with a longer path also counts.
      EXPECT_NE(policy.find(" " + service.address), std::string::npos) << service.name;
    }
  }
  // The order is part of what is checked: the next line reads the policy service by its index 2.
  EXPECT_EQ(names, (std::vector<std::string>{"groq", "gemini", "policy", "analytics", "email", "video"}));
  EXPECT_EQ(builtin_service_defaults()[2].address, "https://" + kPolicyHost);
}

}  // namespace
}  // namespace quillo::context
