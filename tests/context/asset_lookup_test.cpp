#include <gtest/gtest.h>

#include <string>

#include "context/analytics_frame.h"
#include "context/asset_table.h"
#include "test_table.h"

namespace quillo::context {
namespace {

using testing::TestTable;

// The HTML bodies open in different ways, with the doctype in upper or lower case or with blanks
// before an upper-case html tag, and all of them must be served as text/html.
const std::string kIndex = "<!DOCTYPE html>\n<html lang=\"en\"><body><div id=\"root\"></div></body></html>\n";
const std::string kNotes = "<!doctype html><title>notes</title>";
const std::string kOverlay = "\n\t <HTML>overlay</HTML>";
const std::string kDocs = "<html>docs</html>";
const std::string kScript = "import './x.js';\n";
const std::string kStyle = "body{margin:0}";
// The length is given because the literal holds zero bytes. Without it the string would stop at
// the first one, which here leaves nothing at all.
const std::string kFont = std::string("\x00\x01\x00\x00\x00\x0f\x00\x80", 8) + "glyphs";
const std::string kSound = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + "pcm";
const std::string kIcon = std::string("\x00\x00\x01\x00\x01\x00\x10\x10", 8) + "pixels";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
const std::string kText = "Copyright the authors";

std::string text_of(const ServedAsset& served) { return std::string(served.bytes.begin(), served.bytes.end()); }

// The file call takes plain contents, while stream takes bytes that are already compressed, which
// is how a broken entry gets in. The docs page has no page call, yet the cases below expect the
// policy header on it as on the other pages.
TestTable full_table() {
  TestTable t;
  t.file("/index.html", kIndex)
      .file("/notes.html", kNotes)
      .file("/overlay.html", kOverlay)
      .file("/docs/index.html", kDocs)
      .file("/assets/main-AbC12345.js", kScript)
      .file("/assets/main-AbC12345.css", kStyle)
      .file("/fonts/DMSans-Bold.ttf", kFont)
      .file("/sounds/paste.wav", kSound)
      .file("/icon.ico", kIcon)
      .file("/favicon.svg", kSvg)
      .file("/fonts/OFL.txt", kText)
      .file("/broken.html", "<html>\xff\xfe</html>")
      .stream("/corrupt.js", {0x1b, 0x03, 0x00, 0xf8, 0xff, 0xff})  // a header, then garbage
      .page("/index.html")
      .page("/notes.html")
      .page("/overlay.html");
  return t;
}

// The body is a pointer to one of the constants above, so a row says which file must answer and
// not just what text.
struct Case {
  const char* request;
  const std::string* body;
  const char* content_type;
  bool page;  // answered as a page, with the policy header
};

// Some rows traced: in /%61ssets the escape 61 is the letter a, so the script is found; /docs/
// loses its last slash and matches once /index.html is added. A request's first slash does not
// count towards a share prefix: //assets/main-AbC12345.js still finds the script, and it takes
// three slashes to name a share. For /missing.svg the type follows the requested name while the
// policy header follows the page that is really sent.
TEST(LookupAsset, AnswersEveryRequestFormFromTheTable) {
  TestTable t = full_table();
  const AssetTable& table = t.table();
  const Case cases[] = {
      // the main page for the bare origin and for "/"
      {"", &kIndex, "text/html", true},
      {"/", &kIndex, "text/html", true},
      {"/index.html", &kIndex, "text/html", true},
      // ".html" and "/index.html" added
      {"/notes", &kNotes, "text/html", true},
      {"/notes.html/", &kNotes, "text/html", true},
      {"/docs", &kDocs, "text/html", true},
      {"/docs/", &kDocs, "text/html", true},
      {"/overlay.html", &kOverlay, "text/html", true},
      // separators written every way a request may write them
      {"/assets%2Fmain-AbC12345.js", &kScript, "text/javascript", false},
      {"/assets%2fmain-AbC12345.js", &kScript, "text/javascript", false},
      {"/assets\\main-AbC12345.js", &kScript, "text/javascript", false},
      {"/assets//main-AbC12345.js", &kScript, "text/javascript", false},
      {"//assets/main-AbC12345.js", &kScript, "text/javascript", false},
      {"/%61ssets/main-AbC12345.js", &kScript, "text/javascript", false},
      {"/./index.html", &kIndex, "text/html", true},
      // ".." stays in the key, so it matches nothing and the main page answers
      {"/assets/../index.html", &kIndex, "text/html", true},
      {"/assets/../notes.html", &kIndex, "text/html", true},
      // keys are compared byte for byte
      {"/INDEX.HTML", &kIndex, "text/html", true},
      {"/assets/MAIN-AbC12345.js", &kIndex, "text/html", true},
      {"/assets/missing-00000000.js", &kIndex, "text/html", true},
      // drive and share prefixes never match an entry
      {"/C:/index.html", &kIndex, "text/html", true},
      {"/C:\\notes.html", &kIndex, "text/html", true},
      {"///server/share/notes.html", &kIndex, "text/html", true},
      // a stream that does not decode counts as missing
      {"/corrupt.js", &kIndex, "text/html", true},
      // content types: signatures first, then the extension
      {"/assets/main-AbC12345.css", &kStyle, "text/css", false},
      {"/fonts/DMSans-Bold.ttf", &kFont, "application/font-sfnt", false},
      {"/sounds/paste.wav", &kSound, "audio/x-wav", false},
      {"/icon.ico", &kIcon, "image/vnd.microsoft.icon", false},
      {"/favicon.svg", &kSvg, "image/svg+xml", false},
      {"/fonts/OFL.txt", &kText, "text/plain", false},
      // a name ending ".svg" is typed by its extension even when the main page answers
      {"/missing.svg", &kIndex, "image/svg+xml", true},
      // a "%" without two hex digits stays as it is
      {"/100%", &kIndex, "text/html", true},
      {"/%zz", &kIndex, "text/html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Result<ServedAsset> served = lookup_asset(table, "default-src 'self'", c.request);
    // Stops before the result is dereferenced; an error holds no asset.
    ASSERT_TRUE(served.ok()) << served.error();
    // The font body contains the byte 80, which is not valid UTF-8 on its own, so this also shows
    // that files other than pages are sent unchanged.
    EXPECT_EQ(text_of(*served), *c.body);
    EXPECT_EQ(served->content_type, c.content_type);
    EXPECT_EQ(served->content_security_policy.has_value(), c.page);
  }
}

// Neither FF nor FE can occur in UTF-8, so each becomes one replacement character of three bytes,
// EF BF BD. The page sent is therefore longer than the one stored.
TEST(LookupAsset, ServesPagesAsUtf8WithInvalidSequencesReplaced) {
  TestTable t = full_table();
  Result<ServedAsset> served = lookup_asset(t.table(), "default-src 'self'", "/broken.html");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(text_of(*served), "<html>\xEF\xBF\xBD\xEF\xBF\xBD</html>");
  EXPECT_EQ(served->content_type, "text/html");
}

// The name in the error is the request after unescaping, without its outer slashes: /a%2Fb is
// reported as a/b and /nothing/ as nothing. The empty request and the single slash are reported as
// index.html.
TEST(LookupAsset, FailsWithTheRequestNameOnlyWhenTheMainPageIsUnavailable) {
  struct FailCase {
    const char* request;
    const char* error;
  };
  const FailCase cases[] = {
      {"/", "asset not found: index.html"},
      {"", "asset not found: index.html"},
      {"/nothing/", "asset not found: nothing"},
      {"/a%2Fb", "asset not found: a/b"},
      {"/caf%C3%A9", "asset not found: caf\xC3\xA9"},
      {"/bad%FFname", "asset not found: bad\xEF\xBF\xBDname"},
      {"/%E2%82", "asset not found: \xEF\xBF\xBD"},  // a cut-off sequence is one replacement
      {"/%C0%AF", "asset not found: \xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form: two
  };
  TestTable without_index;
  without_index.file("/notes.html", kNotes);
  TestTable corrupt_index;
  corrupt_index.stream("/index.html", {0xde, 0xad, 0xbe, 0xef}).file("/notes.html", kNotes);
  // A main page that is absent and one that does not decode must lead to the same errors.
  for (TestTable* t : {&without_index, &corrupt_index}) {
    for (const FailCase& c : cases) {
      SCOPED_TRACE(c.request);
      Result<ServedAsset> served = lookup_asset(t->table(), "default-src 'self'", c.request);
      ASSERT_FALSE(served.ok());
      EXPECT_EQ(served.error(), c.error);
    }
    // whatever else the table holds is still served
    EXPECT_TRUE(lookup_asset(t->table(), "", "/notes").ok());
  }
}

TEST(ReadAsset, DecodesWholeStreamsAndRefusesBrokenOnes) {
  const std::string large(3 << 20, 'q');  // compresses to far less than its size: the buffer grows
  std::vector<std::uint8_t> truncated = testing::brotli(kIndex);
  // Half a stream decodes to a beginning without an end; it must be refused, not returned as a
  // shorter file.
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> trailing = testing::brotli(kIndex);
  // One byte after a complete stream is enough to refuse the entry: the stream has to end where
  // the entry ends.
  trailing.push_back(0x00);
  TestTable t;
  t.file("/large.bin", large).file("/empty.txt", "").stream("/truncated.html", truncated).stream("/trailing.html", trailing);
  const AssetTable& table = t.table();

  auto large_bytes = read_asset(table, "/large.bin");
  ASSERT_TRUE(large_bytes);
  EXPECT_EQ(std::string(large_bytes->begin(), large_bytes->end()), large);
  auto empty = read_asset(table, "/empty.txt");
  ASSERT_TRUE(empty);
  // An empty file is a success with no bytes, which callers must keep apart from the empty
  // optional of a failed read.
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(read_asset(table, "/truncated.html"));
  EXPECT_FALSE(read_asset(table, "/trailing.html"));
  EXPECT_FALSE(read_asset(table, "/missing"));
  // read_asset takes the key exactly as stored, with its leading slash. Key form, added endings
  // and the main page are the business of lookup_asset.
  EXPECT_FALSE(read_asset(table, "large.bin"));
}

// An ordinary path gets one leading slash, single separators and no slash at the end; a dot
// segment is dropped but a double dot stays, so a key is never resolved upwards. A drive or share
// prefix is kept in front and the key then has no leading slash, as in c:index.html, which becomes
// c:/index.html.
TEST(AssetKey, WritesWindowsPathsInKeyForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"assets\\main.js", "/assets/main.js"},
      {"assets//main.js", "/assets/main.js"},
      {"./assets/./main.js", "/assets/main.js"},
      {"assets/../index.html", "/assets/../index.html"},
      {"../index.html", "/../index.html"},
      {"notes/", "/notes"},
      {"", "/"},
      {"/", "/"},
      {"\\/", "/"},
      {"C:/index.html", "C:/index.html"},
      {"c:index.html", "c:/index.html"},
      {"\\\\server\\share\\index.html", "\\\\server\\share/index.html"},
      {"//server/share/index.html", "\\\\server\\share/index.html"},
  };
  for (auto [text, key] : cases) EXPECT_EQ(asset_key(text), key) << text;
}

// The path ends at the first question mark or hash, whichever comes first. After the origin there
// must be a slash, one of those two signs or the end of the text, so localhost.example is a
// different host. A URL of another origin gives the same empty path as the bare origin, so the
// path alone does not tell the two apart.
TEST(AssetRequestPath, KeepsThePathOfTheOwnOriginWithoutQueryOrFragment) {
  const std::string_view origin = "quillo://localhost";
  const std::pair<const char*, const char*> cases[] = {
      {"quillo://localhost/overlay.html?window=overlay#top", "/overlay.html"},
      {"quillo://localhost/notes#a?b", "/notes"},
      {"quillo://localhost", ""},
      {"quillo://localhost?x=1", ""},
      {"quillo://localhost/", "/"},
      {"quillo://localhost.example/index.html", ""},
      {"https://example.com/index.html", ""},
  };
  for (auto [url, path] : cases) EXPECT_EQ(asset_request_path(url, origin), path) << url;

  // what the path rule hands over is served like the page asked for
  TestTable t = full_table();
  Result<ServedAsset> served =
      lookup_asset(t.table(), "", asset_request_path("quillo://localhost/overlay.html?x=1#y", origin));
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(text_of(*served), kOverlay);
}

// The analytics frame's files answer on the frame's origin only, under the frame's policy, and
// nothing else does there.
TEST(AnalyticsFrameAsset, ServesOnlyTheFramesFilesAndThePagesOriginNeverDoes) {
  // The page asks for /assets/frame-1.js while the table keeps that file under /analytics-frame:
  // paths on the frame's origin are relative to that folder.
  const std::string frame_page = "<!doctype html><script type=\"module\" src=\"/assets/frame-1.js\"></script>";
  const std::string frame_script = "parent.postMessage({ type: 'ready' }, '*');";
  TestTable t = full_table();
  t.file("/analytics-frame/index.html", frame_page).file("/analytics-frame/assets/frame-1.js", frame_script);
  const AssetTable& table = t.table();
  // The argument is the origin of the pages, which are to embed the frame, not the frame's own
  // origin.
  const std::string policy = analytics_frame_policy("quillo://localhost");

  const std::pair<const char*, const std::string*> served_cases[] = {
      {"", &frame_page}, {"/", &frame_page}, {"/index.html", &frame_page}, {"/assets/frame-1.js", &frame_script},
      {"/assets%2Fframe-1.js", &frame_script}};
  for (auto [request, body] : served_cases) {
    SCOPED_TRACE(request);
    Result<ServedAsset> served = lookup_analytics_frame_asset(table, policy, request);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(text_of(*served), *body);
    // Comparing the pointers is enough to tell the page from the script; only the page carries the
    // policy.
    EXPECT_EQ(served->content_security_policy.has_value(), body == &frame_page);
  }
  EXPECT_EQ(lookup_analytics_frame_asset(table, policy, "/")->content_security_policy, policy);
  EXPECT_EQ(lookup_analytics_frame_asset(table, policy, "/")->content_type, "text/html");

  // The table does hold /index.html and /notes.html, so these rows would succeed if a double dot,
  // plain or escaped, led out of the frame's folder or if the lookup fell back to the pages.
  const std::pair<const char*, const char*> refused_on_frame[] = {
      {"/notes.html", "asset not found: notes.html"},  // the pages stay on their own origin
      {"/missing", "asset not found: missing"},        // no page answers in place of a missing file
      {"/../index.html", "asset not found: ../index.html"},
      {"/..%2Findex.html", "asset not found: ../index.html"},
  };
  for (auto [request, error] : refused_on_frame) {
    SCOPED_TRACE(request);
    Result<ServedAsset> served = lookup_analytics_frame_asset(table, policy, request);
    // A refusal here is still a successful Result, holding a 404 answer with the message as its
    // text. lookup_asset reports a missing file as an error instead.
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->status, 404);
    EXPECT_EQ(text_of(*served), error);
    EXPECT_EQ(served->content_type, "text/plain");
    EXPECT_FALSE(served->content_security_policy);
  }
  // On the pages' origin these names fail outright, where other unknown names would get the main
  // page. The escaped form is among them, so the check has to see the name after unescaping.
  for (const char* request : {"/analytics-frame/index.html", "/analytics-frame", "/analytics-frame/assets/frame-1.js",
                              "/analytics-frame%2Fassets%2Fframe-1.js"}) {
    Result<ServedAsset> served = lookup_asset(table, "default-src 'self'", request);
    EXPECT_FALSE(served.ok()) << request;
  }
  EXPECT_EQ(text_of(*lookup_asset(table, "default-src 'self'", "/analytics")), kIndex);  // a name that only begins alike
}

// Compared as one whole string, so order and blanks count. Whatever is not listed falls under
// default-src 'none'; a further host therefore needs its own entry in the policy and here. The
// origin passed in appears just once, as the permitted ancestor.
TEST(AnalyticsFramePolicy, AllowsItsScriptsTheTagAndTheCollectionAndInstallationHostsOnly) {
  EXPECT_EQ(analytics_frame_policy("quillo://localhost"),
            "default-src 'none'; script-src 'self' https://www.googletagmanager.com; "
            "connect-src https://www.google-analytics.com https://region1.google-analytics.com "
            "https://firebaseinstallations.googleapis.com; "
            "img-src https://www.google-analytics.com https://region1.google-analytics.com; "
            "frame-ancestors quillo://localhost");
}

// Beginning with the origin is not enough: in analytics.localhost.example the host goes on after
// it, so the URL is refused. The end of the text, a slash or a question mark may follow.
TEST(IsOnOrigin, TakesTheOriginAloneOrAPathBelowIt) {
  const std::pair<const char*, bool> cases[] = {
      {"quillo://analytics.localhost", true},        {"quillo://analytics.localhost/", true},
      {"quillo://analytics.localhost/a.js?x#y", true}, {"quillo://analytics.localhost?x", true},
      {"quillo://analytics.localhost.example/", false}, {"quillo://localhost/", false},
  };
  for (auto [url, on] : cases) EXPECT_EQ(is_on_origin(url, kAnalyticsFrameOrigin), on) << url;
}

}  // namespace
}  // namespace quillo::context
