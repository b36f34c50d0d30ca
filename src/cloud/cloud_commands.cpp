/*
 * Binds three commands to the cloud request functions: each row declares how its arguments are
 * read and a handler that forwards them and returns the result. The first two rows take the
 * service address from the shared ServiceAddresses on each call, while the time limit keeps its
 * default of 15 seconds.
 */
#include "cloud/cloud_commands.h"

#include "cloud/cloud.h"
#include "framework/service_addresses.h"

namespace quillo::cloud {

commands::CommandRows cloud_command_rows() {
  using namespace commands;
  return {
      // The addresses are the program's effective ones (the defaults or the accepted overrides).
      command("gemini_generate_content", RunsOn::Task,
              params(arg<GeminiGenerateRequest>("request"), state<framework::ServiceAddresses>()),
              [](GeminiGenerateRequest request, framework::ServiceAddresses& addresses) {
                return gemini_generate_content(request, GeminiOptions{.base_url = addresses.address("gemini")});
              }),
      command("send_support_request", RunsOn::Task,
              params(arg<SupportRequest>("request"), state<framework::ServiceAddresses>()),
              [](SupportRequest request, framework::ServiceAddresses& addresses) {
                return send_support_request(request, SupportOptions{.base_url = addresses.address("email")});
              }),
      command("remote_control_fetch", RunsOn::Task,
              params(arg<std::string>("url"), arg<std::uint64_t>("timeoutMs"), arg<std::optional<std::string>>("etag"),
                     arg<bool>("forceNetwork")),
              [](std::string url, std::uint64_t timeout_ms, std::optional<std::string> etag, bool force_network) {
                // The caller supplies the full address, so this row needs no ServiceAddresses; the
                // four separate arguments are gathered into one request.
                return remote_control_fetch(
                    RemoteControlFetchRequest{std::move(url), timeout_ms, std::move(etag), force_network});
              }),
  };
}

}  // namespace quillo::cloud
