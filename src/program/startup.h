// The desktop program's start-up, in its fixed order: profile migration; the application
// builder with its services, state, handlers and setup hook; the application context, built
// once on a thread of its own; then the application's event loop. One copy for every platform:
// each backend's composition (desktop.h) gives only its own parts and its event loop.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "context/app_context.h"
#include "core/result.h"
#include "framework/builder.h"
#include "framework/service_addresses.h"

namespace quillo::program {

// Ending with this code tells that start-up could not complete.
inline constexpr int kStartupFailed = 101;

// The builder as start-up hands it to the framework: the five services in order (the
// single-instance guard calling on_second_instance), AppState's parts, the command handler,
// on_main_window_event and setup_app.
framework::AppBuilder assemble_app_builder();

// The pages' policy: the configured one, allowing each overridden service's origin wherever it
// allows the default's.
std::string page_policy(std::string_view configured, const framework::ServiceAddresses& addresses);

// Answers every request to the program's origins: the analytics frame's origin from the frame's
// files under the frame's policy (framed by `page_origin` alone), everything else from the pages
// under `page_origin` under the pages' policy (both with the overridden services' origins added).
std::function<Result<context::ServedAsset>(std::string_view url)> program_asset_server(
    const context::AssetTable& assets, std::string_view configured_policy, const framework::ServiceAddresses& addresses,
    std::string_view page_origin);

// Builds the context on a thread with an 8 MiB stack and waits for it.
Result<context::AppContext> build_context_on_own_thread(const std::function<context::AppContext()>& build);

// The steps `run` takes, in order; tests put their own in.
struct StartupSteps {
  std::function<void()> migrate;
  std::function<Result<context::AppContext>()> build_context;
  std::function<Result<int>(const framework::AppBuilder&, const context::AppContext&)> run_app;
};

// Runs the steps; gives the exit code, after a line on `errors` when start-up failed.
int run_startup(const StartupSteps& steps, std::ostream& errors);

// Runs the application over a platform's backend (its windows, the setup hook, the event loop)
// with the effective service addresses; gives the code given to App::exit.
using DesktopRun = std::function<Result<int>(const framework::AppBuilder&, const context::AppContext&,
                                             const framework::ServiceAddresses&)>;

// The real start-up over `run_desktop`, then what the notes window handed over and no save has
// written yet; gives the process's exit code.
int run_with(const DesktopRun& run_desktop);

// The real start-up over this platform's backend (desktop.h); gives the process's exit code.
int run();

// Ends the process with `code` at once (see program_entry).
[[noreturn]] void end_process(int code);

// The program's entry: calls run and ends the process with its code.
[[noreturn]] void program_entry();

}  // namespace quillo::program
