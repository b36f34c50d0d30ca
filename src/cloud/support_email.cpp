// The support e-mail: one message to the support address through the e-mail service's API.
#include <cstdlib>

#include "cloud/build_settings.h"
#include "cloud/cloud.h"
#include "cloud/http_client.h"
#include "text/unicode.h"

namespace quillo::cloud {
namespace {

// Joins the tags in the given order, so "billing" and "sync" give "billing, sync"; an empty list
// gives "None". The tags are not escaped here, so html_body escapes the joined text.
std::string tags_text(const std::vector<std::string>& tags) {
  if (tags.empty()) return "None";
  std::string joined;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += tags[i];
  }
  return joined;
}

// The subject goes into a mail header, so line breaks from the page are dropped.
std::string subject_line(const std::string& topic, const std::string& title) {
  std::string subject = "[Quillo Desktop " + topic + "] " + title;
  // The breaks are removed after joining, so those in the topic go as well as those in the title.
  // Nothing takes their place: two words parted only by a line break run together.
  std::erase_if(subject, [](char c) { return c == '\r' || c == '\n'; });
  return subject;
}

// Every value taken from the request goes through escape_html before it joins the markup; a field
// added here needs the same. Title and details come in trimmed, so use them rather than the copies
// in the request.
std::string html_body(const std::string& email, const SupportRequest& request, const std::string& title,
                      const std::string& details) {
  // Escaped once for two places, the link's quoted attribute and its visible text; the attribute
  // is why quotes must be escaped too.
  const std::string address = escape_html(email);
  return "\n"
         "        <div style=\"font-family: Arial, sans-serif; max-width: 640px; margin: 0 auto; color: #111827;\">\n"
         "          <h2>New Quillo support request</h2>\n"
         "          <p><strong>From:</strong> <a href=\"mailto:" + address + "\">" + address + "</a></p>\n"
         "          <p><strong>Intent:</strong> " + escape_html(request.intent) + "</p>\n"
         "          <p><strong>Topic:</strong> " + escape_html(request.topic) + "</p>\n"
         "          <p><strong>Priority:</strong> " + escape_html(request.priority) + "</p>\n"
         "          <p><strong>Tags:</strong> " + escape_html(tags_text(request.tags)) + "</p>\n"
         "          <p><strong>Subject:</strong> " + escape_html(title) + "</p>\n"
         "          <h3>Details</h3>\n"
         "          <div style=\"white-space: pre-wrap; line-height: 1.5; padding: 16px; border: 1px solid #e5e7eb; "
         "border-radius: 8px;\">" + escape_html(details) + "</div>\n"
         "        </div>\n"
         "        ";
}

}  // namespace

// Runs when read_as meets a SupportRequest. Each key must be present with the right kind, but
// blank strings pass and are left to send_support_request.
Result<SupportRequest> read_json(const OrderedJson& value, commands::Tag<SupportRequest>) {
  commands::RecordReader reader(value, "SupportRequest");
  SupportRequest request;
  reader.required("intent", request.intent)
      .required("topic", request.topic)
      .required("priority", request.priority)
      .required("email", request.email)
      .required("title", request.title)
      .required("details", request.details)
      .required("tags", request.tags);
  return reader.finish(std::move(request));
}

// Tries the names in order of preference and returns the first usable value, trimmed. A name that
// is unset, not valid UTF-8 or blank is passed over, so a blank first variable does not hide the
// second.
std::optional<std::string> first_nonblank_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) continue;
    std::string trimmed = text::trimmed(value);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

// Makes one pass over the source, so the ampersand of an inserted entity is not escaped again.
// Bytes of multi-byte characters match no case and pass through unchanged.
std::string escape_html(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

std::string default_support_recipient() { return kDefaultSupportRecipient; }

std::string default_support_sender() { return std::string("Quillo Support <") + kDefaultSupportSenderAddress + ">"; }

Status send_support_request(const SupportRequest& request, const SupportOptions& options) {
  // Trimming comes first so a field of only white space counts as empty. Intent, topic, priority
  // and tags may be empty.
  const std::string email = text::trimmed(request.email);
  const std::string title = text::trimmed(request.title);
  const std::string details = text::trimmed(request.details);
  if (email.empty() || title.empty() || details.empty()) return err("Please fill in all the required fields.");

  const auto api_key = first_nonblank_env({"QUILLO_RESEND_API_KEY", "RESEND_API_KEY"});
  if (!api_key) return err("Resend API key is not configured.");
  const std::string recipient =
      first_nonblank_env({"QUILLO_SUPPORT_TO_EMAIL", "SUPPORT_TO_EMAIL"}).value_or(default_support_recipient());
  const std::string sender =
      first_nonblank_env({"QUILLO_RESEND_FROM_EMAIL", "RESEND_FROM_EMAIL"}).value_or(default_support_sender());

  // The user's address goes in reply_to, not from, so replies reach the user while the sender
  // stays the configured one.
  SortedJson message{
      {"from", sender},
      {"to", SortedJson::array({recipient})},
      {"reply_to", email},
      {"subject", subject_line(request.topic, title)},
      {"html", html_body(email, request, title, details)},
  };

  http::Request post;
  post.url = options.base_url + "/emails";
  post.headers.push_back({"Authorization", "Bearer " + *api_key});
  post.secrets.push_back(*api_key);
  http::set_json_body(post, message);

  auto client = http::Client::create(options.time_limit);
  if (!client) return err("Failed to create support HTTP client: " + client.error());
  // The body of a successful answer is not read.
  auto response = client->send(post, [](int status) { return !http::is_success(status); });
  if (!response) return std::move(response).take_error();
  if (http::is_success(response->status)) return ok_status();
  // If the error body cannot be read, empty text stands in for it so the status is still reported.
  const std::string body = *response->body ? text::decode_utf8_lossy(response->body->value()) : std::string();
  return err("Failed to send support request (" + http::status_text(response->status) + "): " + body);
}

}  // namespace quillo::cloud
