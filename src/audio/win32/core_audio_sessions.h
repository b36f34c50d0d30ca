// The Core Audio backend of the audio sessions, over the COM calls it starts from: the
// apartment of the walk's thread and the device enumerator, from which every other interface
// of the walk is reached. The system's own unless a test hands in a device graph of its own.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <memory>

#include "audio/audio_sessions.h"

namespace quillo::audio {

struct ComCalls {
  decltype(&::CoInitializeEx) initialize = ::CoInitializeEx;
  decltype(&::CoUninitialize) uninitialize = ::CoUninitialize;
  decltype(&::CoCreateInstance) create_instance = ::CoCreateInstance;
};

std::shared_ptr<AudioSessionManager> core_audio_sessions(const ComCalls& calls);

}  // namespace quillo::audio
