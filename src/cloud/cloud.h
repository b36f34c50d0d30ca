// The native requests to outside services that the pages hand to the desktop program: the
// language-model request, the support e-mail and the remote policy fetch. Each call makes its
// own HTTP client, sends one request and keeps nothing afterwards. The service addresses and
// time limits are options so that tests can point them at loopback servers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json_readers.h"
#include "core/json.h"
#include "core/result.h"

namespace quillo::cloud {

// ---- Language-model request -------------------------------------------------------------

struct GeminiGenerateRequest {
  std::string api_key;
  std::string model;
  std::optional<std::string> system_instruction;
  std::string user_text;
  std::optional<float> temperature;  // 0.1 when absent
  std::optional<std::uint32_t> max_output_tokens;
};

struct GeminiGenerateResponse {
  std::string text;
};

// The command argument `request`; a failure is the reader's detail ("missing field `apiKey`").
Result<GeminiGenerateRequest> read_json(const OrderedJson& value, commands::Tag<GeminiGenerateRequest>);
void to_json(OrderedJson& json, const GeminiGenerateResponse& response);

struct GeminiOptions {
  std::string base_url = "https://generativelanguage.googleapis.com";
  std::chrono::milliseconds time_limit{15000};
};

// The text parts of every candidate of a generateContent answer, joined and trimmed.
std::string extract_gemini_text(const SortedJson& answer);

Result<GeminiGenerateResponse> gemini_generate_content(const GeminiGenerateRequest& request,
                                                       const GeminiOptions& options = {});

// ---- Support e-mail ---------------------------------------------------------------------

struct SupportRequest {
  std::string intent;
  std::string topic;
  std::string priority;
  std::string email;
  std::string title;
  std::string details;
  std::vector<std::string> tags;
};

Result<SupportRequest> read_json(const OrderedJson& value, commands::Tag<SupportRequest>);

struct SupportOptions {
  std::string base_url = "https://api.resend.com";
  std::chrono::milliseconds time_limit{15000};
};

// The trimmed value of the first variable that is set, valid UTF-8 and not blank.
std::optional<std::string> first_nonblank_env(std::initializer_list<const char*> names);

// "&" first, then "<", ">", '"' and "'", so an ampersand is escaped exactly once.
std::string escape_html(std::string_view text);

// The build's fallbacks when the environment names no recipient or sender.
std::string default_support_recipient();
std::string default_support_sender();  // "Quillo Support <address>"

// Sends the e-mail; the result is null for the command.
Status send_support_request(const SupportRequest& request, const SupportOptions& options = {});

// ---- Remote policy fetch ----------------------------------------------------------------

struct RemoteControlFetchRequest {
  std::string url;
  std::uint64_t timeout_ms = 0;
  std::optional<std::string> etag;
  bool force_network = false;
};

struct RemoteControlResponse {
  std::uint16_t status = 0;
  bool ok = false;
  std::optional<std::string> body;  // none for 304
  std::optional<std::string> etag;
};

void to_json(OrderedJson& json, const RemoteControlResponse& response);

struct RemoteControlOptions {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

Result<RemoteControlResponse> remote_control_fetch(const RemoteControlFetchRequest& request,
                                                   const RemoteControlOptions& options = {});

}  // namespace quillo::cloud
