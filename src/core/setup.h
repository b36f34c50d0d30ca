// The setup hook: runs once on the event-loop thread when the windows exist.
#pragma once

#include "core/result.h"
#include "framework/framework.h"

namespace quillo::core {

inline constexpr const char* kStartupDebugLine = "[startup] ax_trusted_at_launch=true";

Status setup_app(framework::App& app);

}  // namespace quillo::core
