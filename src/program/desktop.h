// What start-up takes from the platform's backend, one file per backend (desktop_gtk.cpp,
// desktop_win32.cpp): the builder's platform parts and the application's run over the backend.
#pragma once

#include "context/app_context.h"
#include "core/result.h"
#include "framework/builder.h"
#include "framework/service_addresses.h"

namespace quillo::program {

// The framework operations of this backend's pages and the platform facilities the subsystems
// are given; called once the setup hook is set.
void add_desktop_parts(framework::AppBuilder& builder);

// Runs the application over this backend's windows and event loop.
Result<int> run_desktop_app(const framework::AppBuilder& builder, const context::AppContext& context,
                            const framework::ServiceAddresses& addresses);

}  // namespace quillo::program
