#include "program/startup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "access/bridge_access.h"
#include "audio/events.h"
#include "context/analytics_frame.h"
#include "program/program_commands.h"
#include "program/app_state.h"
#include "core/folders.h"
#include "program/profile_migration.h"
#include "program/setup.h"
#include "program/stack_thread.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/page_operations.h"
#include "framework/service_addresses.h"
#include "notes_desktop/held_changes.h"
#include "notes_desktop/notes_window.h"
#include "overlay/logged_traffic.h"
#include "platform/linux_desktop.h"
#include "secure_storage/operations.h"
#include "shell/main_window.h"

namespace quillo::program {

namespace {

framework::gtk::GtkAppConfig gtk_config(const context::AppContext& context, const framework::ServiceAddresses& addresses) {
  framework::gtk::GtkAppConfig config;
  config.identifier = context.config.identifier;
  config.windows = context.config.windows;
  config.service_addresses_script = framework::service_addresses_script(addresses);
  config.frame_origins = {std::string(context::kAnalyticsFrameOrigin)};
  config.serve = program_asset_server(*context.assets, context.config.security.content_security_policy, addresses);
  std::filesystem::path fallback = std::filesystem::temp_directory_path();
  config.data_dir = core::local_app_data_dir().value_or(fallback) / config.identifier;
  config.cache_dir = core::user_cache_dir().value_or(fallback) / config.identifier;
  config.runtime_dir = core::user_runtime_dir().value_or(fallback);
  config.window_icon = context.default_window_icon;
  config.event_log_details.insert(overlay::kTrafficWithoutSecrets.begin(), overlay::kTrafficWithoutSecrets.end());
  // The meter's levels come about 60 times a second: a busy overlay takes the newest, and the
  // dictation's state events never wait behind old levels.
  config.superseded_events.insert(audio::kLevelEvent);
  return config;
}

}  // namespace

std::string page_policy(std::string_view configured, const framework::ServiceAddresses& addresses) {
  std::vector<context::SourceAddition> additions;
  for (const framework::ServiceAddress& service : addresses.services)
    if (service.overridden())
      additions.push_back({framework::service_origin(service.default_address), framework::service_origin(service.address)});
  return context::policy_with_added_sources(configured, additions);
}

std::function<Result<context::ServedAsset>(std::string_view url)> program_asset_server(
    const context::AssetTable& assets, std::string_view configured_policy, const framework::ServiceAddresses& addresses) {
  return [&assets, policy = page_policy(configured_policy, addresses),
          frame_policy = page_policy(context::analytics_frame_policy(framework::gtk::kPageOrigin), addresses)](std::string_view url) {
    if (context::is_on_origin(url, context::kAnalyticsFrameOrigin))
      return context::lookup_analytics_frame_asset(assets, frame_policy,
                                                   context::asset_request_path(url, context::kAnalyticsFrameOrigin));
    return context::lookup_asset(assets, policy, context::asset_request_path(url, framework::gtk::kPageOrigin));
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
  framework::gtk::add_page_operations(builder);
  secure_storage::add_secure_storage_operations(builder);
  platform::install_linux_desktop(builder);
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

int run() {
  StartupSteps steps;
  steps.migrate = [] { migrate_legacy_webview_profile(); };
  steps.build_context = [] {
    return build_context_on_own_thread([] { return context::build_app_context(context::embedded_asset_table()); });
  };
  steps.run_app = [](const framework::AppBuilder& builder, const context::AppContext& context) {
    framework::StateStore state;
    builder.apply_managed_state(state);
    auto addresses = state.try_get<framework::ServiceAddresses>();
    Result<int> ran =
        framework::gtk::run_gtk_app(builder, gtk_config(context, addresses ? *addresses : framework::ServiceAddresses{}));
    // What the notes window handed over and no save has written yet (a session's end may have
    // taken its page before it could save): after the notes commands still under way.
    program_task_pool().wait_for_in_order();
    if (Status held = notes_desktop::write_held_changes(notes_file::os::LockWait::Bounded); !held)
      std::cerr << "Failed to save the notes window's last changes: " << held.error() << "\n";
    return ran;
  };
  return run_startup(steps, std::cerr);
}

[[noreturn]] void program_entry() {
  int code = run();
  // Ends the process here, as the loop's end or a start-up failure should: worker threads
  // (audio, the MCP host, tasks still running) must not meet the program's static data while
  // it is being torn down. Nothing is saved on the way out.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quillo::program
