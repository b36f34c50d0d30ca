// The decisions behind the views' policies, as tables: navigations, permissions and download
// destinations.
#include <gtest/gtest.h>

#include <set>

#include "framework/downloads.h"
#include "framework/navigation_policy.h"
#include "framework/permissions.h"

namespace quillo::framework {
namespace {

constexpr std::string_view kOrigin = "quillo://localhost";

TEST(NavigationPolicy, DecidesByKindGestureAndAddress) {
  using enum NavigationKind;
  using enum NavigationOutcome;
  struct Case {
    NavigationKind kind;
    // These flags are positional in each row, and swapping two columns still compiles. Keep the
    // order link, gesture, program when adding rows.
    bool link, gesture, program;
    const char* url;
    NavigationOutcome expected;
  };
  const Case cases[] = {
      // The program's own pages load, however the page gets there.
      {Frame, false, false, false, "quillo://localhost/notes.html", Load},
      {Frame, true, true, false, "quillo://localhost/index.html#history", Load},
      {Frame, true, true, false, "QUILLO://localhost/index.html", Load},
      {Frame, false, false, false, "blob:quillo://localhost/2f0c", Load},
      // Whatever the program itself loads into a view.
      {Frame, false, false, true, "data:text/html,<p>", Load},
      // A clicked link to what the desktop opens is handed on, the page stays.
      {Frame, true, true, false, "https://example.com/help", HandToDesktop},
      {Frame, true, true, false, "HTTP://example.com/", HandToDesktop},
      {Frame, true, true, false, "mailto:support@example.com", HandToDesktop},
      {Frame, true, true, false, "tel:+15550100", HandToDesktop},
      {Frame, true, true, false, "cursor://anysphere.cursor-deeplink/mcp/install?name=quillo-notes&config=e30=", HandToDesktop},
      {Frame, true, true, false, "vscode:mcp/install?name=quillo-notes&config=e30%3D", HandToDesktop},
      // A script's navigation is never handed on: a web address may proceed for a frame inside
      // the page (main_frame_may_show holds the main frame back), anything else is refused.
      {Frame, false, true, false, "https://example.com/", Load},
      {Frame, false, false, false, "https://www.youtube-nocookie.com/embed/x", Load},
      {Frame, false, true, false, "mailto:support@example.com", Refuse},
      {Frame, true, false, false, "mailto:support@example.com", Refuse},
      {Frame, true, false, false, "cursor://anysphere.cursor-deeplink/mcp/install?name=x", Refuse},
      // Other schemes and other origins of the page scheme, clicked or not.
      {Frame, true, true, false, "quillo://otherhost/index.html", Refuse},
      {Frame, true, true, false, "file:///etc/passwd", Refuse},
      {Frame, true, true, false, "about:blank", Refuse},
      {Frame, false, false, false, "about:blank", Refuse},
      {Frame, true, true, false, "data:text/html,<p>", Refuse},
      {Frame, true, true, false, "javascript:alert(1)", Refuse},
      {Frame, true, true, false, "cursor://anysphere.cursor-deeplink/settings", Refuse},
      {Frame, true, true, false, "cursor://anysphere.cursor-deeplink/mcp/installer", Refuse},
      {Frame, true, true, false, "vscode://file/etc/passwd", Refuse},
      {Frame, true, true, false, "ftp://example.com/", Refuse},
      // New windows never open a webview: handed on by the same rule (a click handler's
      // window.open is the user's request too), else refused.
      {NewWindow, true, true, false, "https://example.com/", HandToDesktop},
      {NewWindow, false, true, false, "https://example.com/", HandToDesktop},
      {NewWindow, false, false, false, "https://example.com/", Refuse},
      {NewWindow, true, true, false, "quillo://localhost/notes.html", Refuse},
      {NewWindow, false, true, false, "about:blank", Refuse},
      {NewWindow, true, true, true, "file:///etc/passwd", Refuse},
  };
  for (const Case& c : cases) {
    // The request takes the address before the three flags, unlike the row, so the fields are
    // reordered here.
    NavigationRequest request{c.kind, c.url, c.link, c.gesture, c.program};
    // A failed expectation does not end the loop, so one run reports each wrong row. The kind is
    // printed as its number because a scoped enum has no stream output.
    EXPECT_EQ(decide_navigation(request, kOrigin), c.expected)
        << c.url << " kind " << static_cast<int>(c.kind) << " link " << c.link << " gesture " << c.gesture;
  }
}

TEST(NavigationPolicy, AFrameOriginOfTheProgramLoadsInsideAPageOnly) {
  using enum NavigationKind;
  using enum NavigationOutcome;
  const std::string frame_origins[] = {"quillo://analytics.localhost"};
  const std::pair<NavigationRequest, NavigationOutcome> cases[] = {
      {{Frame, "quillo://analytics.localhost/", false, false, false}, Load},
      {{Frame, "QUILLO://analytics.localhost/assets/frame.js", false, false, false}, Load},
      {{Frame, "quillo://analytics.localhost.example/", false, false, false}, Refuse},
      {{Frame, "quillo://otherhost/", false, false, false}, Refuse},
      {{NewWindow, "quillo://analytics.localhost/", true, true, false}, Refuse},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(decide_navigation(request, kOrigin, frame_origins), expected) << request.url;
  // The address that just loaded in a frame is held back here, since this call knows the page's
  // own origin and not the frame origins.
  EXPECT_FALSE(main_frame_may_show("quillo://analytics.localhost/", false, kOrigin));
}

TEST(NavigationPolicy, MainFrameShowsOnlyTheProgramsOrigin) {
  EXPECT_TRUE(main_frame_may_show("quillo://localhost/index.html", false, kOrigin));
  EXPECT_TRUE(main_frame_may_show("https://example.com/", true, kOrigin));  // the program's own load
  EXPECT_FALSE(main_frame_may_show("https://example.com/", false, kOrigin));
  EXPECT_FALSE(main_frame_may_show("quillo://localhost.example.com/", false, kOrigin));
  EXPECT_FALSE(main_frame_may_show("quillo://otherhost/index.html", false, kOrigin));
}

TEST(Permissions, NotificationsForTheProgramsPagesAndTheClipboardWhileItsTopPageReads) {
  // The loop relies on Other being the last enumerator and on values running from 0 without gaps;
  // a kind added after Other would go untested.
  for (int k = 0; k <= static_cast<int>(PermissionKind::Other); ++k) {
    auto kind = static_cast<PermissionKind>(k);
    // Comparing the grant with a condition on the kind checks both directions at once:
    // Notifications must be granted and each other kind refused.
    EXPECT_EQ(grant_permission(kind, {.own_origin = true}), kind == PermissionKind::Notifications) << k;
    EXPECT_EQ(grant_permission(kind, {.own_origin = true, .top_page_reading_clipboard = true}),
              kind == PermissionKind::Notifications || kind == PermissionKind::Clipboard)
        << k;
    // Own origin is a precondition for both grants: a foreign page gets nothing, even with the
    // clipboard flag set.
    EXPECT_FALSE(grant_permission(kind, {.own_origin = false})) << k;
    EXPECT_FALSE(grant_permission(kind, {.own_origin = false, .top_page_reading_clipboard = true})) << k;
  }
}

TEST(Downloads, FolderIsTheDesktopsUnlessItIsHome) {
  const std::filesystem::path home = "/home/ada";
  EXPECT_EQ(download_folder(std::filesystem::path("/home/ada/Téléchargements"), home), "/home/ada/Téléchargements");
  EXPECT_EQ(download_folder(std::filesystem::path("/home/ada"), home), "/home/ada/Downloads");
  // std::filesystem::path compares element by element, so /home/ada/ and /home/ada/./ are not
  // equal to /home/ada. A plain comparison inside download_folder would miss both spellings and
  // put files straight into home.
  EXPECT_EQ(download_folder(std::filesystem::path("/home/ada/"), home), "/home/ada/Downloads");
  EXPECT_EQ(download_folder(std::filesystem::path("/home/ada/./"), home), "/home/ada/Downloads");
  // A relative path is treated like no answer at all, so the result never depends on the working
  // directory.
  EXPECT_EQ(download_folder(std::filesystem::path("relative"), home), "/home/ada/Downloads");
  EXPECT_EQ(download_folder(std::nullopt, home), "/home/ada/Downloads");
}

TEST(Downloads, ASaveDialogOpensInTheDesktopsDownloadFolderElseHome) {
  const std::filesystem::path home = "/home/ada";
  // This set stands in for the disk. /home/ada/gone is absolute but absent from it, which makes
  // that case fall back; the fallback is home itself, not a Downloads folder under it.
  std::set<std::filesystem::path> folders{"/home/ada", "/home/ada/Downloads", "/home/ada/Téléchargements"};
  auto is_folder = [&](const std::filesystem::path& path) { return folders.contains(path); };
  EXPECT_EQ(save_dialog_folder(std::filesystem::path("/home/ada/Téléchargements"), home, is_folder), "/home/ada/Téléchargements");
  EXPECT_EQ(save_dialog_folder(std::filesystem::path("/home/ada/Downloads"), home, is_folder), "/home/ada/Downloads");
  EXPECT_EQ(save_dialog_folder(std::filesystem::path("/home/ada/gone"), home, is_folder), "/home/ada");
  EXPECT_EQ(save_dialog_folder(std::filesystem::path("relative"), home, is_folder), "/home/ada");
  EXPECT_EQ(save_dialog_folder(std::nullopt, home, is_folder), "/home/ada");
}

TEST(Downloads, DestinationIsTheChosenPathElseAFreeName) {
  const std::filesystem::path folder = "/dl";
  // Both notes.csv and notes (1).csv are taken, so the search for a free name has to go past its
  // first try and end at notes (2).csv.
  std::set<std::filesystem::path> taken{"/dl/notes.csv", "/dl/notes (1).csv", "/dl/README", "/dl/archive.tar.gz"};
  auto exists = [&](const std::filesystem::path& path) { return taken.contains(path); };
  struct Case {
    std::optional<std::filesystem::path> chosen;
    const char* suggested;
    const char* path;
    // True just for a path the user chose, where replacing a file is their decision; a name picked
    // automatically must never replace one.
    bool may_overwrite;
  };
  // The number goes before the last extension, so archive.tar.gz becomes archive.tar (1).gz, and
  // at the end when there is none, as with README. A suggested name is cut to its last component,
  // with the backslash counting as a separator too, so ../../.bashrc stays inside /dl. When
  // nothing usable is left, as with a/b/, .. or an empty name, the file is called download.
  const Case cases[] = {
      {std::filesystem::path("/home/ada/notes.csv"), "notes.csv", "/home/ada/notes.csv", true},
      {std::filesystem::path("/dl/notes.csv"), "other.csv", "/dl/notes.csv", true},  // confirmed in the dialog
      {std::nullopt, "export.pdf", "/dl/export.pdf", false},
      {std::nullopt, "notes.csv", "/dl/notes (2).csv", false},
      {std::nullopt, "README", "/dl/README (1)", false},
      {std::nullopt, "archive.tar.gz", "/dl/archive.tar (1).gz", false},
      {std::nullopt, "../../.bashrc", "/dl/.bashrc", false},
      {std::nullopt, "..\\evil.exe", "/dl/evil.exe", false},
      {std::nullopt, "a/b/", "/dl/download", false},
      {std::nullopt, "..", "/dl/download", false},
      {std::nullopt, "", "/dl/download", false},
  };
  for (const Case& c : cases) {
    // A chosen path wins over both the suggestion and the taken names: other.csv with
    // /dl/notes.csv chosen gives /dl/notes.csv, unnumbered.
    DownloadDestination destination = download_destination(c.chosen, folder, c.suggested, exists);
    EXPECT_EQ(destination.path, c.path) << c.suggested;
    EXPECT_EQ(destination.may_overwrite, c.may_overwrite) << c.suggested;
  }
}

}  // namespace
}  // namespace quillo::framework
