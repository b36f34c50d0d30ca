/*
 * Binds the names under which the audio functions can be called to the functions themselves. Each
 * row states where the command runs, where its arguments come from and a small lambda that
 * forwards them. The recording and device commands share one AudioState, while muting and
 * restoring share a separate OtherAudioState.
 */
#include "audio/audio_commands.h"

#include <string>

#include "audio/audio_state.h"
#include "audio/devices.h"
#include "audio/other_audio.h"
#include "audio/recording_commands.h"

namespace quillo::audio {

commands::CommandRows audio_command_rows() {
  using namespace commands;
  // The entries in params stand in the order of the lambda's parameters, so both must change
  // together. The lambdas for muting and restoring ask for the system's audio sessions on each
  // call, not when the rows are built.
  return {
      command("prepare_native_audio", RunsOn::Task, params(state<AudioState>()),
              [](AudioState& audio) { return prepare_native_audio(audio); }),
      command("start_native_recording", RunsOn::Task, params(state<AudioState>()),
              [](AudioState& audio) { return start_native_recording(audio); }),
      command("stop_native_recording", RunsOn::Task, params(state<AudioState>()),
              [](AudioState& audio) { return stop_native_recording(audio); }),
      command("cancel_native_recording", RunsOn::Task, params(state<AudioState>()),
              [](AudioState& audio) { return cancel_native_recording(audio); }),
      command("set_input_device", RunsOn::Task, params(arg<std::string>("name"), state<AudioState>()),
              [](std::string name, AudioState& audio) { return set_input_device(audio, std::move(name)); }),
      command("list_input_devices", RunsOn::EventLoop, params(state<AudioState>()),
              [](AudioState& audio) { return list_input_devices(audio); }),
      command("mute_other_audio", RunsOn::EventLoop, params(state<OtherAudioState>()),
              [](OtherAudioState& app_state) { return mute_other_audio(app_state, *system_audio_sessions()); }),
      command("restore_other_audio", RunsOn::EventLoop, params(state<OtherAudioState>()),
              [](OtherAudioState& app_state) { return restore_other_audio(app_state, *system_audio_sessions()); }),
  };
}

}  // namespace quillo::audio
