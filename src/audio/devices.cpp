/*
 * Lists the microphones for display and finds one by name for recording. A name is the only
 * identity a device has here, so the listing keeps the first device of each name and the lookup
 * settles on that same first one. Names are read afresh on each call, so a device that has gone
 * simply stops appearing.
 */
#include "audio/devices.h"

#include <algorithm>
#include <optional>

namespace quillo::audio {

void to_json(OrderedJson& json, const InputDeviceInfo& device) {
  json = OrderedJson{{"id", device.id},
                     {"name", device.name},
                     {"isDefault", device.is_default},
                     {"isSelected", device.is_selected}};
}

Result<std::vector<InputDeviceInfo>> list_input_devices(AudioInput& input, const std::string& selected_name) {
  std::optional<std::string> default_name;
  // A failure here costs only the default mark: an empty default_name equals no name, so isDefault
  // is false throughout.
  if (auto device = input.default_input_device()) {
    if (auto name = (*device)->name()) default_name = std::move(name).value();
  }
  auto devices = input.input_devices();
  if (!devices) return std::move(devices).take_error();

  std::vector<InputDeviceInfo> entries;
  for (const DeviceHandle& device : *devices) {
    auto name = device->name();
    if (!name) continue;
    bool seen = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == *name; });
    if (seen) continue;
    entries.push_back({*name, *name, default_name == *name, *name == selected_name});
  }
  return entries;
}

Result<std::vector<InputDeviceInfo>> list_input_devices(AudioState& state) {
  auto selected = state.device_name->read();
  if (!selected) return err(kAudioStateUnavailable);
  return list_input_devices(*state.input, *selected);
}

Result<FoundDevice> find_input_device(AudioInput& input, const std::string& name) {
  auto devices = input.input_devices();
  if (!devices) return std::move(devices).take_error();
  for (const DeviceHandle& device : *devices) {
    auto device_name = device->name();
    if (!device_name || *device_name != name) continue;
    // The first match decides: if its configuration cannot be read, that error is returned and no
    // later device of the same name is tried.
    auto config = device->default_input_config();
    if (!config) return std::move(config).take_error();
    return FoundDevice{device, *config};
  }
  return err("Microphone '" + name + "' is no longer available.");
}

}  // namespace quillo::audio
