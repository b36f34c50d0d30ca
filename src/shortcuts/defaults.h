// The default shortcuts registered once at start-up, before the main window's page pushes the
// user's stored ones.
#pragma once

#include <ostream>

#include "framework/framework.h"
#include "shortcuts/slots.h"

namespace quillo::shortcuts {

// Registers the seven defaults in order (the toggle falls back from Alt+X to Ctrl+Alt+Space),
// stores each that registered in its slot (a broken lock stores nothing) and writes one line to
// `errors` for each that did not; never fails.
void register_default_shortcuts(framework::App& app, ShortcutSlots& state, std::ostream& errors);

}  // namespace quillo::shortcuts
