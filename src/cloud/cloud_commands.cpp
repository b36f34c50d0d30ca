#include "cloud/cloud_commands.h"

#include "cloud/cloud.h"

namespace quillo::cloud {

commands::CommandRows cloud_command_rows() {
  using namespace commands;
  return {
      command("gemini_generate_content", RunsOn::Task, params(arg<GeminiGenerateRequest>("request")),
              [](GeminiGenerateRequest request) { return gemini_generate_content(request); }),
      command("send_support_request", RunsOn::Task, params(arg<SupportRequest>("request")),
              [](SupportRequest request) { return send_support_request(request); }),
      command("remote_control_fetch", RunsOn::Task,
              params(arg<std::string>("url"), arg<std::uint64_t>("timeoutMs"), arg<std::optional<std::string>>("etag"),
                     arg<bool>("forceNetwork")),
              [](std::string url, std::uint64_t timeout_ms, std::optional<std::string> etag, bool force_network) {
                return remote_control_fetch(
                    RemoteControlFetchRequest{std::move(url), timeout_ms, std::move(etag), force_network});
              }),
  };
}

}  // namespace quillo::cloud
