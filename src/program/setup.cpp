/*
 * Binds the start-up steps to the real subsystems and runs them in order. Each step gets the same
 * App, whose managed state links them: the audio step adds its controller there, and the shortcut
 * step takes its slots from there. Only the tray's Status can end the run early.
 */
#include "program/setup.h"

#include <iostream>

#include "audio/audio_state.h"
#include "core/debug_log.h"
#include "mcp_host/http_host.h"
#include "shell/tray.h"
#include "shortcuts/defaults.h"
#include "shortcuts/slots.h"

namespace quillo::program {

SetupSteps program_setup_steps() {
  SetupSteps steps;
  steps.write_debug_line = core::debug_log;
  steps.init_audio = [](framework::App& app) {
    // shared_from_this requires that a shared_ptr already owns the App.
    std::shared_ptr<audio::AudioState> audio = audio::init_audio_state(app.shared_from_this());
    if (!audio) return false;
    (void)app.state().manage(std::move(audio));
    return true;
  };
  steps.start_mcp_host = [](framework::App& app) { mcp_host::start_mcp_http_host(app); };
  steps.build_tray = [](framework::App& app) { return shell::build_tray(app); };
  steps.register_default_shortcuts = [](framework::App& app, std::ostream& errors) {
    // Without managed ShortcutSlots nothing is registered and nothing is reported.
    auto slots = app.state().try_get<shortcuts::ShortcutSlots>();
    if (slots) shortcuts::register_default_shortcuts(app, *slots, errors);
  };
  return steps;
}

Status run_setup(framework::App& app, const SetupSteps& steps, std::ostream& errors) {
  steps.write_debug_line(kStartupDebugLine);
  if (!steps.init_audio(app)) errors << kAudioStateFailed << "\n" << std::flush;
  steps.start_mcp_host(app);
  // The steps before this one are not undone when the tray fails.
  if (Status tray = steps.build_tray(app); !tray) return tray;
  steps.register_default_shortcuts(app, errors);
  return {};
}

Status setup_app(framework::App& app) { return run_setup(app, program_setup_steps(), std::cerr); }

}  // namespace quillo::program
