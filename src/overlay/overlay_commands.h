// The overlay's command rows and the readers of its argument types.
#pragma once

#include "commands/command_table.h"
#include "commands/json_readers.h"
#include "overlay/layout.h"

namespace quillo::overlay {

// "bottom-center", "top-center", "left-center" or "right-center".
Result<OverlayPlacement> read_json(const OrderedJson& value, commands::Tag<OverlayPlacement>);
// {x, y, width, height, radius}, each a signed 32-bit integer, all required.
Result<OverlayHitRegion> read_json(const OrderedJson& value, commands::Tag<OverlayHitRegion>);

// show_overlay, hide_overlay, set_overlay_layout, set_overlay_hit_regions.
commands::CommandRows overlay_command_rows();

}  // namespace quillo::overlay
