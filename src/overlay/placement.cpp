/*
 * Works out where the overlay goes on a monitor and moves the window there. Sizes come in as CSS
 * pixels, are raised to a minimum, scaled to device pixels and cut to the work area; the window is
 * then centred on both axes, and the placement overrides the position on one of them.
 * overlay_frame is pure arithmetic, while overlay_frame_for picks the monitor for it and
 * place_overlay_window applies the result. The arithmetic runs in 64 bits and is saturated only at
 * the end.
 */
#include "overlay/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quillo::overlay {

namespace {

// Negative, so the window reaches past the work area's edge by this much: at scale 1.5 the margin
// is -18 device pixels.
constexpr double kMarginLogical = -12.0;

// Rounds halves away from zero and saturates; not-a-number gives 0.
std::int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  // The limits are tested before the cast, because converting a double outside the integer's range
  // is undefined behaviour.
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

std::uint32_t round_to_u32(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= 0) return 0;
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The larger of the two; a not-a-number request gives the minimum.
double at_least(double requested, double minimum) { return requested > minimum ? requested : minimum; }

struct Axis {
  std::int64_t start;      // work area origin
  std::int64_t length;     // work area length
  std::int64_t requested;  // physical size asked for
};

// Window length on one axis: the request cut to the available length, at least 1.
std::int64_t window_length(const Axis& axis, std::int64_t inset) {
  std::int64_t available = std::max<std::int64_t>(axis.length - 2 * inset, 0);
  // std::clamp needs its upper bound to be no smaller than its lower one, so even a work area of
  // length 0 leaves 1 available.
  available = std::max<std::int64_t>(available, 1);
  return std::clamp<std::int64_t>(axis.requested, 1, available);
}

// Centred on the axis and kept inside the work area.
std::int64_t centred(const Axis& axis, std::int64_t length) {
  std::int64_t spare = axis.length - length;
  // Spare is negative when the window is longer than the work area; the inner max then keeps the
  // bounds in order and the window starts at the origin.
  return std::clamp<std::int64_t>(axis.start + spare / 2, axis.start, axis.start + std::max<std::int64_t>(spare, 0));
}

}  // namespace

OverlayFrame overlay_frame(const framework::Monitor& monitor, double width, double height, OverlayPlacement placement) {
  const double scale = monitor.scale_factor;
  const std::int64_t margin = round_to_i32(kMarginLogical * scale);
  // A negative margin takes nothing from the available length; only a positive one would shorten
  // the window.
  const std::int64_t inset = std::max<std::int64_t>(margin, 0);

  // At the left and right edges the window stands upright, so the two minimums change places.
  const bool vertical = placement == OverlayPlacement::LeftCenter || placement == OverlayPlacement::RightCenter;
  const double minimum_width = vertical ? 96.0 : 360.0;
  const double minimum_height = vertical ? 360.0 : 96.0;

  Axis horizontal{monitor.work_area_position.x, monitor.work_area_size.width,
                  round_to_u32(at_least(width, minimum_width) * scale)};
  Axis vertical_axis{monitor.work_area_position.y, monitor.work_area_size.height,
                     round_to_u32(at_least(height, minimum_height) * scale)};

  // The cut comes after the minimum and wins over it: at scale 1 a work area 300 wide gives a
  // window of 300, not 360.
  const std::int64_t w = window_length(horizontal, inset);
  const std::int64_t h = window_length(vertical_axis, inset);
  std::int64_t x = centred(horizontal, w);
  std::int64_t y = centred(vertical_axis, h);

  // Only the axis across the chosen edge changes. For a 1920 by 1040 work area at the origin,
  // scale 1.5 and a request of 360 by 96, the window is 540 by 144, x stays 690 and the bottom
  // placement gives y = 1040 - 144 + 18 = 914.
  switch (placement) {
    case OverlayPlacement::BottomCenter: y = vertical_axis.start + vertical_axis.length - h - margin; break;
    case OverlayPlacement::TopCenter: y = vertical_axis.start + margin; break;
    case OverlayPlacement::LeftCenter: x = horizontal.start + margin; break;
    case OverlayPlacement::RightCenter: x = horizontal.start + horizontal.length - w - margin; break;
  }

  return OverlayFrame{{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)},
                      {saturate_i32(x), saturate_i32(y)}};
}

Result<OverlayFrame> overlay_frame_for(framework::Window& window, double width, double height,
                                       OverlayPlacement placement) {
  // A failed query ends here with its own error. A window that is on no monitor falls back to the
  // primary one, and a failure of that second query is reported as kNoMonitor.
  auto current = window.current_monitor();
  if (!current) return std::move(current).take_error();
  std::optional<framework::Monitor> monitor = std::move(*current);
  if (!monitor) {
    auto primary = window.primary_monitor();
    if (primary && *primary) monitor = std::move(**primary);
  }
  if (!monitor) return err(kNoMonitor);

  return overlay_frame(*monitor, width, height, placement);
}

bool size_before_position(framework::PhysicalSize from, framework::PhysicalSize to) {
  // Areas are compared in 64 bits, as 65536 by 65536 already overflows 32. Equal areas count as
  // growing: 540 by 144 turned to 144 by 540 is resized first.
  return std::uint64_t{to.width} * to.height >= std::uint64_t{from.width} * from.height;
}

Status place_overlay_window(framework::Window& window, const OverlayFrame& frame) {
  auto current = window.inner_size();
  // A growing window is sized and then moved, a shrinking one moved and then sized; an unreadable
  // size is treated as growing. If the second step fails, the first is not undone.
  if (!current || size_before_position(*current, frame.size)) {
    if (Status sized = window.set_size(frame.size); !sized) return sized;
    return window.set_position(frame.position);
  }
  if (Status moved = window.set_position(frame.position); !moved) return moved;
  return window.set_size(frame.size);
}

}  // namespace quillo::overlay
