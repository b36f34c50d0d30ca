// What the build-time generator (tools/context_gen) writes from app/config/ and icons/.
// Internal to the context library: everything else goes through build_app_context.
#pragma once

#include <cstdint>
#include <span>

#include "context/app_context.h"

namespace quillo::context::generated {

BuiltinConfig builtin_config();
ProductInfo product_info();

// The 32 x 32 image of the program's icon, RGBA rows from the top.
std::span<const std::uint8_t, 32 * 32 * 4> default_window_icon_rgba();

}  // namespace quillo::context::generated
