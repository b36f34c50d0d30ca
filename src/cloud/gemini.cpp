// The language-model request: one generateContent call of the Generative Language API.
#include "cloud/cloud.h"
#include "cloud/http_client.h"
#include "text/unicode.h"

namespace quillo::cloud {
namespace {

constexpr float kDefaultTemperature = 0.1f;

// Wraps a text in the list shape used for both the prompt and the system instruction: "hi" becomes
// [{"text":"hi"}].
SortedJson text_parts(const std::string& text) {
  return SortedJson::array({SortedJson{{"text", text}}});
}

// Keys print sorted; the temperature goes out as the exact double of the 32-bit float
// (0.1 as 0.10000000149011612), an infinite one as null.
SortedJson request_body(const std::string& user_text, const std::optional<std::string>& system_instruction,
                        const GeminiGenerateRequest& request) {
  SortedJson body;
  body["contents"] = SortedJson::array({SortedJson{{"role", "user"}, {"parts", text_parts(user_text)}}});
  SortedJson config;
  config["temperature"] = static_cast<double>(request.temperature.value_or(kDefaultTemperature));
  // Without a limit the key is left out altogether rather than sent as null.
  if (request.max_output_tokens) config["maxOutputTokens"] = *request.max_output_tokens;
  body["generationConfig"] = std::move(config);
  if (system_instruction) body["systemInstruction"] = SortedJson{{"parts", text_parts(*system_instruction)}};
  return body;
}

// Checks the type at each level, because a failed answer may be any valid JSON, even a bare
// number. {"error":{"message":"Bad key"}} gives "Bad key"; any other shape gives the fixed
// sentence.
std::string rejection_message(const SortedJson& answer) {
  if (answer.is_object()) {
    auto error = answer.find("error");
    if (error != answer.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  return "Gemini rejected the request.";
}

}  // namespace

// The chain runs through all fields without an early return, so a missing or mistyped one surfaces
// in finish().
Result<GeminiGenerateRequest> read_json(const OrderedJson& value, commands::Tag<GeminiGenerateRequest>) {
  commands::RecordReader reader(value, "GeminiGenerateRequest");
  GeminiGenerateRequest request;
  reader.required("apiKey", request.api_key)
      .required("model", request.model)
      .optional("systemInstruction", request.system_instruction)
      .required("userText", request.user_text)
      .optional("temperature", request.temperature)
      .optional("maxOutputTokens", request.max_output_tokens);
  return reader.finish(std::move(request));
}

void to_json(OrderedJson& json, const GeminiGenerateResponse& response) { json = OrderedJson{{"text", response.text}}; }

// Skips any candidate or part of an unexpected shape instead of failing, so a malformed answer
// yields an empty string. Parts are joined without a separator: "Hel" and "lo " give "Hello" after
// the final trim.
std::string extract_gemini_text(const SortedJson& answer) {
  if (!answer.is_object()) return {};
  auto candidates = answer.find("candidates");
  if (candidates == answer.end() || !candidates->is_array()) return {};
  std::string joined;
  for (const auto& candidate : *candidates) {
    if (!candidate.is_object()) continue;
    auto content = candidate.find("content");
    if (content == candidate.end() || !content->is_object()) continue;
    auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array()) continue;
    for (const auto& part : *parts) {
      if (!part.is_object()) continue;
      auto text = part.find("text");
      if (text != part.end() && text->is_string()) joined += text->get_ref<const std::string&>();
    }
  }
  return text::trimmed(joined);
}

// Checks the trimmed inputs before any network work, then builds the request, sends it once and
// turns each kind of failure into its own message. A returned response holds non-blank text.
Result<GeminiGenerateResponse> gemini_generate_content(const GeminiGenerateRequest& request,
                                                       const GeminiOptions& options) {
  const std::string api_key = text::trimmed(request.api_key);
  const std::string model = text::trimmed(request.model);
  const std::string user_text = text::trimmed(request.user_text);
  if (api_key.empty()) return err("Gemini API key is missing.");
  if (model.empty()) return err("Gemini model is missing.");
  if (user_text.empty()) return err("Gemini prompt is empty.");

  std::optional<std::string> system_instruction;
  // A blank instruction is treated as absent, so the body carries no empty systemInstruction.
  if (request.system_instruction) {
    std::string trimmed = text::trimmed(*request.system_instruction);
    if (!trimmed.empty()) system_instruction = std::move(trimmed);
  }

  // The model id is one path segment, so it is percent-encoded; the key travels in a header,
  // never in the address, so no address that reaches a log or an error names it.
  http::Request post;
  // A model named "a/b" goes out as "a%2Fb" and cannot add a path segment. The method suffix is
  // appended after encoding, which keeps its colon literal.
  post.url = options.base_url + "/v1beta/models/" + http::percent_encode(model) + ":generateContent";
  post.headers.push_back({"x-goog-api-key", api_key});
  // names_any searches error details for the entries of this list, so the key has to be registered
  // here as well as in the header.
  post.secrets.push_back(api_key);
  // The trimmed texts are passed separately because request still holds the untrimmed ones; the
  // temperature and the token limit are read from it directly.
  http::set_json_body(post, request_body(user_text, system_instruction, request));

  auto client = http::Client::create(options.time_limit);
  if (!client) return err("Failed to create Gemini HTTP client: " + client.error());
  auto response = client->send(post, [](int) { return true; });
  if (!response) return err("Gemini request failed: " + response.error());

  // The body is parsed before the status is looked at: a failed answer that is not JSON ends here.
  const std::string status = http::status_text(response->status);
  const Result<std::string>& body = *response->body;
  // The status arrived even though reading the body failed, so the message can still name it.
  if (!body) return err("Gemini returned invalid JSON (" + status + "): " + body.error());
  SortedJson answer;
  // The parser reports bad input by throwing; catching it here keeps this function's failures in
  // its Result.
  try {
    answer = SortedJson::parse(body.value());
  } catch (const SortedJson::exception& parse_error) {
    return err("Gemini returned invalid JSON (" + status + "): " + parse_error.what());
  }

  if (!http::is_success(response->status)) return err(rejection_message(answer) + " (" + status + ")");
  std::string text = extract_gemini_text(answer);
  // The text is already trimmed, so an answer of nothing but whitespace also ends here.
  if (text.empty()) return err("Gemini returned an empty response.");
  return GeminiGenerateResponse{std::move(text)};
}

}  // namespace quillo::cloud
