// Microphones, identified by the names the audio input library reports.
#pragma once

#include <string>
#include <vector>

#include "audio/audio_input.h"
#include "audio/audio_state.h"
#include "core/json.h"
#include "core/result.h"

namespace quillo::audio {

struct InputDeviceInfo {
  std::string id;  // the name: names serve as identifiers
  std::string name;
  bool is_default = false;
  bool is_selected = false;
  friend bool operator==(const InputDeviceInfo&, const InputDeviceInfo&) = default;
};

void to_json(OrderedJson& json, const InputDeviceInfo& device);

// The input devices in enumeration order, the first of each exact name only, devices whose
// name cannot be read left out; `selected_name` marks isSelected.
Result<std::vector<InputDeviceInfo>> list_input_devices(AudioInput& input, const std::string& selected_name);
// The command: as above, with the controller's selected device.
Result<std::vector<InputDeviceInfo>> list_input_devices(AudioState& state);

struct FoundDevice {
  DeviceHandle device;
  InputConfig config;
};

// The first device whose name equals `name` exactly, with its default input configuration.
Result<FoundDevice> find_input_device(AudioInput& input, const std::string& name);

}  // namespace quillo::audio
