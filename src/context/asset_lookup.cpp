// Serving the program's own origin from the embedded asset table.
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "context/analytics_frame.h"
#include "context/asset_table.h"
#include "text/unicode.h"

namespace quillo::context {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Gives 0 to 15, or -1 for a character that is no hex digit; percent_decode checks for -1 before
// it uses the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every "%" followed by two hex digits becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end is copied as it is. Decoded bytes
    // are not examined again: "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only the file's bytes are folded to upper case, so the pattern must already be upper case. The
// position must not exceed the size, because the unsigned subtraction would wrap around.
bool starts_with_ignoring_case(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view upper) {
  if (bytes.size() - at < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    unsigned char c = bytes[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

// The HTML signatures of the WHATWG MIME Sniffing standard: after leading white space, one of
// these (letters in any case) followed by a space or ">".
bool looks_like_html(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 17> kSignatures = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",   "<BODY",   "<BR",     "<P",  "<!--"};
  std::size_t at = 0;
  while (at < bytes.size() && is_ascii_space(static_cast<char>(bytes[at]))) ++at;
  for (std::string_view signature : kSignatures) {
    if (!starts_with_ignoring_case(bytes, at, signature)) continue;
    const std::size_t end = at + signature.size();
    // The character after the signature separates short tags from longer ones: "<body>" fails "<B"
    // because an "o" follows, then matches "<BODY". The order of the list therefore does not
    // affect the result.
    if (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '>')) return true;
  }
  return false;
}

// The length is tested first, so a file shorter than the pattern gives false and nothing is read
// past its end.
bool has_prefix(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view pattern) {
  return bytes.size() >= at + pattern.size() &&
         std::equal(pattern.begin(), pattern.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char p, std::uint8_t b) { return static_cast<std::uint8_t>(p) == b; });
}

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  // RIFF is a container for several formats. Bytes 4 to 7 hold a size, so the format name is
  // looked for at byte 8.
  if (has_prefix(bytes, 0, "RIFF") && has_prefix(bytes, 8, "WAVE")) return "audio/x-wav";
  if (has_prefix(bytes, 0, "RIFF") && has_prefix(bytes, 8, "WEBPVP")) return "image/webp";
  // The sv suffix keeps the zero bytes. A plain literal would end at its first zero and become an
  // empty pattern, which matches every file.
  if (has_prefix(bytes, 0, "\x00\x01\x00\x00"sv)) return "application/font-sfnt";
  if (has_prefix(bytes, 0, "OTTO")) return "font/otf";
  if (has_prefix(bytes, 0, "wOFF")) return "font/woff";
  if (has_prefix(bytes, 0, "wOF2")) return "font/woff2";
  if (has_prefix(bytes, 0, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (has_prefix(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (has_prefix(bytes, 0, "\xff\xd8\xff")) return "image/jpeg";
  if (has_prefix(bytes, 0, "GIF87a") || has_prefix(bytes, 0, "GIF89a")) return "image/gif";
  if (looks_like_html(bytes)) return "text/html";
  return std::nullopt;
}

// The match is case-sensitive. A name without a dot is compared as a whole, so "about" finds
// nothing and gets the default, text/html.
std::string_view type_from_extension(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"js", "text/javascript"}, {"mjs", "text/javascript"},    {"css", "text/css"},
      {"html", "text/html"},     {"svg", "image/svg+xml"},      {"ico", "image/vnd.microsoft.icon"},
      {"png", "image/png"},      {"json", "application/json"}, {"txt", "text/plain"},
      {"wav", "audio/x-wav"},    {"ttf", "application/font-sfnt"}, {"woff2", "font/woff2"}};
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (auto [ext, type] : kTypes)
    if (ext == extension) return type;
  return "text/html";
}

// SVG is typed by its name alone (its text carries no signature of its own); everything else by
// its signature first.
std::string content_type_of(std::span<const std::uint8_t> bytes, std::string_view request_name) {
  // An SVG file that opens with "<!-- " would otherwise be taken for HTML by its signature.
  if (request_name.ends_with(".svg")) return std::string(type_from_extension(request_name));
  // The bytes go before the name because lookup_asset may answer a name with another file:
  // index.html sent for missing.js is still typed text/html if it opens with an HTML signature.
  if (auto sniffed = sniff_content_type(bytes)) return std::string(*sniffed);
  return std::string(type_from_extension(request_name));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// A binary search, so the table's assets must be sorted by path in byte order. The result points
// at the table's own entry and is null when no path equals the key.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.assets.begin(), table.assets.end(), key,
                             [](const EmbeddedAsset& asset, std::string_view k) { return asset.path < k; });
  return it != table.assets.end() && it->path == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> read_asset(const AssetTable& table, std::string_view key) {
  const EmbeddedAsset* asset = find_asset(table, key);
  if (!asset) return std::nullopt;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // The buffer must not start empty, since doubling a size of 0 gives 0 and the loop would never
  // get room to write.
  std::vector<std::uint8_t> out(std::max<std::size_t>(asset->data.size(), 64));
  std::size_t written = 0;
  const std::uint8_t* next_in = asset->data.data();
  std::size_t available_in = asset->data.size();
  BrotliDecoderResult result;
  while (true) {
    // Computed anew in each round, because resize may have moved the buffer.
    std::uint8_t* next_out = out.data() + written;
    std::size_t available_out = out.size() - written;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Counts the output of all rounds so far. An asset of 100 compressed bytes that expands to 250
    // goes through buffers of 100, 200 and 400 bytes, and is cut to 250 at the end.
    written = out.size() - available_out;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  // Truncated streams, corrupt streams and bytes after the end of the stream all count as missing.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

// The table's script hashes apply to every page, and the page's own are added after them. The page
// is named by its full table key, such as /index.html, and the page entries must be sorted by that
// key for the search. A page without an entry gets just the shared hashes.
std::vector<PolicyHash> page_policy_hashes(const AssetTable& table, std::string_view page) {
  std::vector<PolicyHash> hashes(table.script_hashes.begin(), table.script_hashes.end());
  auto it = std::lower_bound(table.page_hashes.begin(), table.page_hashes.end(), page,
                             [](const PageHashes& entry, std::string_view p) { return entry.page < p; });
  if (it != table.page_hashes.end() && it->page == page) hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
  return hashes;
}

namespace {

// One directive of a policy: its first word is the name, and the remaining words are the sources
// in their written order.
struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Splits the policy at semicolons and then at white space. Empty parts are dropped, so
// "default-src 'self'; ; img-src *" gives two directives. Names and sources are not checked, and a
// repeated directive stays a separate entry.
std::vector<PolicyDirective> parse_policy(std::string_view content_security_policy) {
  std::vector<PolicyDirective> directives;
  std::string_view rest = content_security_policy;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view part = trim(rest.substr(0, semicolon));
    if (!part.empty()) {
      PolicyDirective directive;
      std::size_t at = 0;
      while (at < part.size()) {
        while (at < part.size() && is_ascii_space(part[at])) ++at;
        std::size_t end = at;
        while (end < part.size() && !is_ascii_space(part[end])) ++end;
        if (end > at) {
          if (directive.name.empty()) directive.name = std::string(part.substr(at, end - at));
          else directive.sources.emplace_back(part.substr(at, end - at));
        }
        at = end;
      }
      directives.push_back(std::move(directive));
    }
    // The last part has no semicolon after it. Without this exit npos + 1 would wrap to 0, nothing
    // would be removed and the same part would be parsed forever.
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return directives;
}

// The reverse of parse_policy, with single spaces and no semicolon at the end, so the text may
// differ in spacing from the policy that was parsed.
std::string policy_text(const std::vector<PolicyDirective>& directives) {
  std::string header;
  for (const PolicyDirective& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const std::string& source : directive.sources) header += " " + source;
  }
  return header;
}

}  // namespace

// Adds each hash to the directive for its kind. With the policy "default-src 'none'" and one
// script hash H, the result is "default-src 'none'; script-src 'self' H". Without hashes the
// directives stay as they were.
std::string page_policy_header(std::string_view content_security_policy, std::span<const PolicyHash> hashes) {
  std::vector<PolicyDirective> directives = parse_policy(content_security_policy);
  for (const PolicyHash& hash : hashes) {
    const std::string_view name = hash.kind == PolicyHashKind::Script ? "script-src" : "style-src";
    auto it = std::find_if(directives.begin(), directives.end(), [&](const PolicyDirective& d) { return d.name == name; });
    if (it == directives.end()) {
      directives.push_back({std::string(name), {}});
      // push_back may move the directives and leave the old iterator invalid, so it is taken again
      // from the end.
      it = directives.end() - 1;
    }
    // A browser stops applying default-src to scripts once script-src exists, and likewise for
    // styles. Without 'self' a directive made here would allow the hashed code but not the files
    // of the page's own origin.
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
      it->sources.emplace_back("'self'");
    it->sources.emplace_back(hash.text);
  }
  return policy_text(directives);
}

// Wherever a directive lists one origin, another is added beside it. Directives that do not list
// it stay unchanged, and none is created. Additions apply in order, so a later one can match an
// origin that an earlier one added.
std::string policy_with_added_sources(std::string_view content_security_policy, std::span<const SourceAddition> additions) {
  std::vector<PolicyDirective> directives = parse_policy(content_security_policy);
  for (const SourceAddition& addition : additions) {
    for (PolicyDirective& directive : directives) {
      auto& sources = directive.sources;
      const bool lists_origin = std::any_of(sources.begin(), sources.end(), [&](const std::string& source) {
        // The added slash accepts a source with a path on the origin, but not a longer host name
        // that merely begins the same way.
        return source == addition.listed_origin || source.starts_with(addition.listed_origin + "/");
      });
      if (lists_origin && std::find(sources.begin(), sources.end(), addition.added_origin) == sources.end())
        sources.push_back(addition.added_origin);
    }
  }
  return policy_text(directives);
}

// Brings a path into the form of the table keys: a leading slash, single slashes between segments,
// and no empty or "." segments. Both kinds of slash separate, so "a//./b\c" becomes "/a/b/c". A
// ".." is kept as an ordinary segment, since the key is compared with table entries and does not
// open a file.
std::string asset_key(std::string_view text) {
  std::string prefix;
  std::size_t at = 0;
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // "C:\x" becomes "C:/x", which does not begin with a slash as ordinary keys do.
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') {
    prefix = std::string(text.substr(0, 2));  // drive, e.g. "C:"
    at = 2;
  } else if (text.size() > 2 && is_separator(text[0]) && is_separator(text[1]) && !is_separator(text[2])) {
    // network share: \\server\share, written with backslashes so it can never equal a key
    std::size_t server_end = 2;
    while (server_end < text.size() && !is_separator(text[server_end])) ++server_end;
    // The share name is skipped as part of the prefix, so \\server\share\a.js becomes
    // \\server\share/a.js. When the text ends after the server name, the share is empty and both
    // ends are the same.
    std::size_t share_end = server_end < text.size() ? server_end + 1 : server_end;
    while (share_end < text.size() && !is_separator(text[share_end])) ++share_end;
    prefix = "\\\\" + std::string(text.substr(2, server_end - 2));
    if (server_end < text.size()) prefix += "\\" + std::string(text.substr(server_end + 1, share_end - server_end - 1));
    at = share_end;
  }

  std::string key = prefix + "/";
  bool first = true;
  while (at <= text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view segment = text.substr(at, end - at);
    if (!segment.empty() && segment != ".") {
      // The key already ends in a slash before the first segment, so a separator is added from the
      // second one on.
      if (!first) key += '/';
      key += segment;
      first = false;
    }
    at = end + 1;
  }
  return key;
}

// The query and fragment are cut off first, so an origin followed directly by "?" still counts.
// After the origin the URL must end or go on with a slash, which keeps out longer host names.
bool is_on_origin(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  return url.substr(0, origin.size()) == origin && (url.size() == origin.size() || url[origin.size()] == '/');
}

// The result is empty both for the bare origin and for a URL elsewhere; is_on_origin tells the two
// apart. Percent escapes are left for request_name, so an escaped "?" stays part of the path.
std::string asset_request_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  if (url.substr(0, origin.size()) != origin) return {};
  const std::string_view rest = url.substr(origin.size());
  if (!rest.empty() && rest.front() != '/') return {};  // a longer host name, not this origin
  return std::string(rest);
}

namespace {

// The request path as a file name below the build folder: percent escapes decoded, text made
// well-formed, one leading "/" and a trailing "/" dropped.
std::string request_name(std::string_view request_path) {
  // "/docs/" becomes "docs", and "/" becomes an empty name, which both lookups replace with
  // index.html.
  if (request_path.ends_with("/")) request_path.remove_suffix(1);
  // Escapes are decoded before the UTF-8 step because one character may be spread over several of
  // them, as in "%C3%A9".
  std::string name = text::decode_utf8_lossy(percent_decode(request_path));
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

// Gives no value when the key is absent or its data cannot be decompressed, so the caller can try
// another key. The policy is used for .html keys and ignored for the rest.
std::optional<ServedAsset> serve_key(const AssetTable& table, const std::string& key, std::string_view name,
                                     std::optional<std::string> page_policy) {
  std::optional<std::vector<std::uint8_t>> bytes = read_asset(table, key);
  if (!bytes) return std::nullopt;
  ServedAsset served;
  served.content_type = content_type_of(*bytes, name);
  // The key decides, not the requested name, because a request for "about" may have led to
  // /about.html.
  if (key.ends_with(".html")) {
    const std::string page =
        text::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    served.bytes.assign(page.begin(), page.end());
    served.content_security_policy = std::move(page_policy);
  } else {
    // Other files keep their exact bytes; text decoding could damage an image or a font.
    served.bytes = std::move(*bytes);
  }
  return served;
}

}  // namespace

// Tries up to four keys and serves the first that can be read. For "/about" these are /about,
// /about.html, /about/index.html and /index.html, so an unknown path ends at the main page. The
// lookup fails when even that page cannot be read, or when a key lies in the frame's folder.
Result<ServedAsset> lookup_asset(const AssetTable& table, std::string_view content_security_policy,
                                 std::string_view request_path) {
  std::string name = request_name(request_path);
  if (name.empty()) name = "index.html";

  const std::string keys[] = {asset_key(name), asset_key(name + ".html"), asset_key(name + "/index.html"),
                              asset_key("index.html")};
  // Each key is tested in its finished form, after escapes and slashes are resolved.
  // "/analytics-frame" itself passes the test, but its third key, /analytics-frame/index.html,
  // does not, and the lookup ends there without going on to the main page.
  for (const std::string& key : keys) {
    // The analytics frame's files belong to the frame's origin only.
    if (is_analytics_frame_key(key)) return err("asset not found: " + name);
    const bool page = key.ends_with(".html");
    auto served = serve_key(table, key, name,
                            page ? std::optional(page_policy_header(content_security_policy, page_policy_hashes(table, key)))
                                 : std::nullopt);
    if (served) return std::move(*served);
  }
  return err("asset not found: " + name);
}

// Tries a single key, with no .html variant and no return to the index page. The policy is
// attached to pages as given, without hashes. A miss is still a successful Result, so the caller
// has a body and a status to send.
Result<ServedAsset> lookup_analytics_frame_asset(const AssetTable& table, std::string_view policy, std::string_view request_path) {
  std::string name = request_name(request_path);
  if (name.empty()) name = "index.html";
  // asset_key normally supplies the slash between folder and name: "tag.js" gives
  // /analytics-frame/tag.js. A drive name such as "C:/x" gives /analytics-frameC:/x, which the
  // test below refuses.
  const std::string key = std::string(kAnalyticsFrameFolder) + asset_key(name);
  std::optional<ServedAsset> served;
  if (is_analytics_frame_key(key)) served = serve_key(table, key, name, std::string(policy));
  if (served) return std::move(*served);
  const std::string text = "asset not found: " + name;
  return ServedAsset{std::vector<std::uint8_t>(text.begin(), text.end()), "text/plain", std::nullopt, 404};
}

}  // namespace quillo::context
