#include "program/startup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "access/bridge_access.h"
#include "context/analytics_frame.h"
#include "framework/service_addresses.h"
#include "notes_desktop/held_changes.h"
#include "notes_desktop/notes_window.h"
#include "program/app_state.h"
#include "program/desktop.h"
#include "program/profile_migration.h"
#include "program/program_commands.h"
#include "program/setup.h"
#include "program/stack_thread.h"
#include "secure_storage/operations.h"
#include "shell/main_window.h"

namespace quillo::program {

std::string page_policy(std::string_view configured, const framework::ServiceAddresses& addresses) {
  std::vector<context::SourceAddition> additions;
  for (const framework::ServiceAddress& service : addresses.services)
    if (service.overridden())
      additions.push_back({framework::service_origin(service.default_address), framework::service_origin(service.address)});
  return context::policy_with_added_sources(configured, additions);
}

std::function<Result<context::ServedAsset>(std::string_view url)> program_asset_server(
    const context::AssetTable& assets, std::string_view configured_policy, const framework::ServiceAddresses& addresses,
    std::string_view page_origin) {
  return [&assets, policy = page_policy(configured_policy, addresses),
          frame_policy = page_policy(context::analytics_frame_policy(page_origin), addresses),
          page_origin = std::string(page_origin)](std::string_view url) {
    if (context::is_on_origin(url, context::kAnalyticsFrameOrigin))
      return context::lookup_analytics_frame_asset(assets, frame_policy,
                                                   context::asset_request_path(url, context::kAnalyticsFrameOrigin));
    return context::lookup_asset(assets, policy, context::asset_request_path(url, page_origin));
  };
}

framework::AppBuilder assemble_app_builder() {
  using framework::Service;
  framework::AppBuilder builder;
  builder.add_service(Service::FileAccess)
      .add_service(Service::Dialogs)
      .add_service(Service::Shell)
      .single_instance(shell::on_second_instance)
      .add_service(Service::GlobalShortcuts);
  manage_app_state(builder);
  builder.invoke_handler(dispatch_command)
      .on_window_event(shell::on_main_window_event)
      .setup(setup_app);
  access::install_access_table(builder, access::builtin_access_table());
  secure_storage::add_secure_storage_operations(builder);
  add_desktop_parts(builder);
  return builder;
}

Result<context::AppContext> build_context_on_own_thread(const std::function<context::AppContext()>& build) {
  std::optional<context::AppContext> built;
  std::string failure = "it ended without a context";
  Status started = run_on_thread_with_stack(kContextThreadStack, [&] {
    try {
      built = build();
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) return std::move(started).take_error();
  if (!built) return err("the application context failed during its creation: " + failure);
  return std::move(*built);
}

int run_startup(const StartupSteps& steps, std::ostream& errors) {
  steps.migrate();
  framework::AppBuilder builder = assemble_app_builder();
  // The pages and the native requests use the same effective addresses.
  builder.manage(std::make_shared<framework::ServiceAddresses>(
      framework::resolve_service_addresses(context::builtin_service_defaults(), std::getenv, errors)));
  Result<context::AppContext> context = steps.build_context();
  if (!context) {
    errors << context.error() << "\n" << std::flush;
    return kStartupFailed;
  }
  // The version information command reads the configured version from it.
  builder.manage(std::make_shared<context::ProductInfo>(context->product));
  // A closed notes window comes back from its own definition, as the user had it.
  for (const context::WindowSpec& spec : context->config.windows) {
    if (spec.label != notes_desktop::kNotesLabel) continue;
    auto place = std::make_shared<notes_desktop::NotesWindowPlace>(spec);
    builder.manage(place);
    builder.on_window_event(notes_desktop::remember_notes_window_place(place));
  }
  Result<int> ran = steps.run_app(builder, *context);
  if (!ran) {
    errors << "error while running the application: " << ran.error() << "\n" << std::flush;
    return kStartupFailed;
  }
  return *ran;
}

int run_with(const DesktopRun& run_desktop) {
  StartupSteps steps;
  steps.migrate = [] { migrate_legacy_webview_profile(); };
  steps.build_context = [] {
    return build_context_on_own_thread([] { return context::build_app_context(context::embedded_asset_table()); });
  };
  steps.run_app = [&run_desktop](const framework::AppBuilder& builder, const context::AppContext& context) {
    framework::StateStore state;
    builder.apply_managed_state(state);
    auto addresses = state.try_get<framework::ServiceAddresses>();
    Result<int> ran = run_desktop(builder, context, addresses ? *addresses : framework::ServiceAddresses{});
    // What the notes window handed over and no save has written yet (a session's end may have
    // taken its page before it could save): after the notes commands still under way.
    program_task_pool().wait_for_in_order();
    if (Status held = notes_desktop::write_held_changes(notes_file::os::LockWait::Bounded); !held)
      std::cerr << "Failed to save the notes window's last changes: " << held.error() << "\n";
    return ran;
  };
  return run_startup(steps, std::cerr);
}

int run() { return run_with(run_desktop_app); }

[[noreturn]] void program_entry() { end_process(run()); }

[[noreturn]] void end_process(int code) {
  // Ends the process here, as the loop's end or a start-up failure should: worker threads
  // (audio, the MCP host, tasks still running) must not meet the program's static data while
  // it is being torn down. Nothing is saved on the way out.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quillo::program
