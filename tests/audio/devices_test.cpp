/*
 * Checks how microphones are listed, looked up by name and chosen, against an in-memory audio
 * input. The plain tests call the listing and lookup functions directly, while the fixture tests
 * run a worker and go through the shared state that set_input_device updates and a later recording
 * reads. A device is identified by its exact name throughout, so duplicate, unreadable and
 * vanished names are the main edge cases. The last test covers building that state from the
 * default device.
 */
#include "audio/devices.h"

#include <gtest/gtest.h>

#include "audio/recording_commands.h"
#include "audio_fixture.h"

namespace quillo::audio {
namespace {

struct ListCase {
  const char* name;
  std::vector<std::optional<std::string>> devices;  // none: a name that cannot be read
  // Index into devices, counting the unreadable ones; none leaves the input without a default
  // device.
  std::optional<std::size_t> default_index;
  std::string selected;
  std::vector<InputDeviceInfo> listed;
};

// Marks go by name, not by device: in the second row the default is the third device, also called
// Mic, and the single Mic entry, kept at the first one's position, is still marked as default.
TEST(ListInputDevices, Table) {
  const ListCase cases[] = {
      {"default and selected marked", {"USB Mic", "Headset"}, 1, "USB Mic",
       {{"USB Mic", "USB Mic", false, true}, {"Headset", "Headset", true, false}}},
      {"two devices of one name give one entry", {"Mic", "Other", "Mic"}, 2, "Mic",
       {{"Mic", "Mic", true, true}, {"Other", "Other", false, false}}},
      {"no default device", {"Mic"}, std::nullopt, "", {{"Mic", "Mic", false, false}}},
      {"the selected device was unplugged", {"Mic"}, 0, "Gone", {{"Mic", "Mic", true, false}}},
      {"names compare exactly", {"usb mic", "USB Mic "}, std::nullopt, "USB Mic",
       {{"usb mic", "usb mic", false, false}, {"USB Mic ", "USB Mic ", false, false}}},
      {"unreadable names are left out", {std::nullopt, "Mic"}, 0, "Mic", {{"Mic", "Mic", false, true}}},
      {"no devices at all", {}, std::nullopt, "Mic", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryAudioInput input;
    std::vector<std::shared_ptr<testing::MemoryDevice>> devices;
    for (const auto& name : c.devices) devices.push_back(input.add_device(name));
    // The default is set by handle, since a name could be missing or shared by two devices.
    if (c.default_index) input.set_default(devices[*c.default_index]);
    auto listed = list_input_devices(input, c.selected);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, c.listed);
  }
}

TEST(ListInputDevices, EnumerationFailureIsTheLibrarysText) {
  testing::MemoryAudioInput input;
  input.add_device("Mic");
  // Both the listing and the lookup enumerate devices, so the same text has to come through
  // unchanged from either, even though a Mic was added.
  input.fail_enumeration("Host API not found");
  EXPECT_EQ(list_input_devices(input, "Mic").error(), "Host API not found");
  EXPECT_EQ(find_input_device(input, "Mic").error(), "Host API not found");
}

TEST(ListInputDevices, JsonKeysInDeclaredOrder) {
  // Comparing the dumped text, not parsed values, is what pins the key order and the camel-case
  // key names.
  EXPECT_EQ(OrderedJson(std::vector<InputDeviceInfo>{{"Mic", "Mic", true, false}}).dump(),
            R"([{"id":"Mic","name":"Mic","isDefault":true,"isSelected":false}])");
  EXPECT_EQ(OrderedJson(std::vector<InputDeviceInfo>{}).dump(), "[]");
}

// The unreadable device in front must not end the search, and the second Mic at 48000 must not
// replace the first at 44100. A device that is found but has no readable configuration gives the
// library's own error, not the sentence about a missing microphone.
TEST(FindInputDevice, FirstExactMatchWithItsConfiguration) {
  testing::MemoryAudioInput input;
  input.add_device(std::nullopt);
  auto first = input.add_device("Mic", InputConfig{1, 44100});
  input.add_device("Mic", InputConfig{2, 48000});
  input.add_device("Broken", err("Invalid sample rate"));

  auto found = find_input_device(input, "Mic");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->device, first);
  EXPECT_EQ(found->config, (InputConfig{1, 44100}));
  EXPECT_EQ(find_input_device(input, "mic").error(), "Microphone 'mic' is no longer available.");
  EXPECT_EQ(find_input_device(input, "Broken").error(), "Invalid sample rate");
}

using ChooseDevice = AudioFixture;

TEST_F(ChooseDevice, SetInputDeviceTable) {
  auto headset = input->add_device("Headset", InputConfig{1, 44100});
  // The first row starts a real recording, and a start waits for first audio, so blocks have to be
  // flowing.
  feed_blocks();
  start_worker();
  const struct {
    const char* name;
    bool recording;
    std::string device;
    std::string outcome;  // empty: adopted
  } cases[] = {
      {"while recording", true, "Headset", "Stop recording before changing microphones."},
      {"a name no device has", false, "Webcam", "Microphone 'Webcam' is no longer available."},
      {"another device", false, "Headset", ""},
      {"the device already chosen, again", false, "Headset", ""},
      {"back to the first", false, "Built-in Microphone", ""},
  };
  // The rows share one state and depend on their order: the fourth chooses Headset again because
  // the third adopted it, and the last returns to the device the fixture began with.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.recording) {
      ASSERT_TRUE(start_native_recording(*state).ok());
    }
    // Taken after the recording has started, so a refused change is compared with the state right
    // before the call. Clearing the events keeps an earlier row's change from being counted:
    // without it the fourth row would find two.
    std::string selected_before = *state->device_name->read();
    app->clear_events();

    Status outcome = set_input_device(*state, c.device);
    if (c.outcome.empty()) {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(*state->device_name->read(), c.device);
      ASSERT_EQ(events_named("audio:device-changed").size(), 1u);
      // Plain concatenation gives valid JSON here because the device names in the table need no
      // escaping.
      EXPECT_EQ(events_named("audio:device-changed")[0].payload.dump(), R"({"name":")" + c.device + R"("})");
      auto adopted = find_input_device(*input, c.device);
      // Name and stream configuration must change together, or the next recording would open the
      // new device with the old device's format.
      EXPECT_EQ(*state->stream_config->read(), adopted->config);
    } else {
      EXPECT_EQ(outcome.error(), c.outcome);
      EXPECT_EQ(*state->device_name->read(), selected_before);
      EXPECT_TRUE(events_named("audio:device-changed").empty());
    }
    // Ends the recording so that the following rows are not refused for the same reason as this
    // one.
    if (c.recording) {
      ASSERT_TRUE(cancel_native_recording(*state).ok());
    }
  }
}

TEST_F(ChooseDevice, ARecordingUsesTheChosenDevice) {
  input->add_device("Headset", InputConfig{1, 44100});
  feed_blocks();
  start_worker();
  ASSERT_TRUE(set_input_device(*state, "Headset").ok());
  ASSERT_TRUE(start_native_recording(*state).ok());
  // The stream's configuration shows which device was opened: 1 channel at 44100 was given to
  // Headset. The listing below then shows that choosing a device leaves the system default where
  // it was.
  EXPECT_EQ(input->latest_stream()->config(), (InputConfig{1, 44100}));
  auto listed = list_input_devices(*state);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, (std::vector<InputDeviceInfo>{{"Built-in Microphone", "Built-in Microphone", true, false},
                                                   {"Headset", "Headset", false, true}}));
}

TEST_F(ChooseDevice, AnUnpluggedChoiceIsNoLongerSelectedNorAvailable) {
  auto headset = input->add_device("Headset");
  start_worker();
  ASSERT_TRUE(set_input_device(*state, "Headset").ok());
  // The state still names Headset after this, so the selected mark disappears only because no
  // listed device matches that name any more. Choosing it again must fail and not pass as a device
  // already chosen.
  input->remove_device(headset);
  auto listed = list_input_devices(*state);
  ASSERT_TRUE(listed.ok());
  for (const auto& device : *listed) EXPECT_FALSE(device.is_selected);
  EXPECT_EQ(set_input_device(*state, "Headset").error(), "Microphone 'Headset' is no longer available.");
}

TEST(InitAudioState, NeedsADefaultDeviceWithANameAndAConfiguration) {
  auto app = TestingApp::create();
  const struct {
    const char* name;
    std::function<void(MemoryAudioInput&)> arrange;
    bool made;
  } cases[] = {
      {"no default device", [](MemoryAudioInput& input) { input.add_device("Mic"); }, false},
      {"default name unreadable", [](MemoryAudioInput& input) { input.set_default(input.add_device(std::nullopt)); }, false},
      {"default configuration unreadable",
       [](MemoryAudioInput& input) { input.set_default(input.add_device("Mic", err("Invalid device"))); }, false},
      {"a usable default device",
       [](MemoryAudioInput& input) { input.set_default(input.add_device("Mic", InputConfig{2, 44100})); }, true},
  };
  // Each row gets a fresh input, so a default device from one row cannot help the next; only the
  // app is shared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = std::make_shared<MemoryAudioInput>();
    c.arrange(*input);
    auto state = init_audio_state(app, input);
    EXPECT_EQ(state != nullptr, c.made);
    // A null state is the expected result of the first three rows and leaves nothing further to
    // inspect.
    if (!state) continue;
    EXPECT_EQ(*state->device_name->read(), "Mic");
    EXPECT_EQ(*state->stream_config->read(), (InputConfig{2, 44100}));
    // No start has been made yet, so there is no token to cancel.
    EXPECT_FALSE(state->active_start.read()->has_value());
    EXPECT_TRUE(state->samples->read()->empty());
    // A prepare needs a reply from the worker, so success shows that the thread was started along
    // with the state.
    EXPECT_TRUE(prepare_native_audio(*state).ok()) << "the worker answers";
  }
}

}  // namespace
}  // namespace quillo::audio
