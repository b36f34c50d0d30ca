/*
 * Turns a start request into one line of JSON and back, dropping entries of the wrong kind when
 * reading.
 */
#include "framework/start_request.h"

#include "core/json.h"

namespace quillo::framework {

std::string encode_start_request(const StartRequest& start) {
  OrderedJson message{{"args", start.args}, {"cwd", start.cwd}};
  // `replace` substitutes bytes that are not valid UTF-8, which arguments and paths can hold; the
  // default handler would throw.
  return message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<StartRequest> decode_start_request(std::string_view line) {
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so yields
  // nullopt.
  SortedJson message = SortedJson::parse(line, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  StartRequest request;
  if (auto cwd = message.find("cwd"); cwd != message.end() && cwd->is_string()) request.cwd = cwd->get<std::string>();
  if (auto args = message.find("args"); args != message.end() && args->is_array()) {
    for (const auto& arg : *args)
      if (arg.is_string()) request.args.push_back(arg.get<std::string>());
  }
  return request;
}

}  // namespace quillo::framework
