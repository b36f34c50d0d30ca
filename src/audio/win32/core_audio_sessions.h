// The Core Audio backend of the audio sessions, over the COM calls it starts from: the
// apartment of the walk's thread and the device enumerator, from which every other interface
// of the walk is reached. The system's own unless a test hands in a device graph of its own.
#pragma once

#include <memory>

#include "audio/audio_sessions.h"
#include "audio/win32/com_support.h"

namespace quillo::audio {

std::shared_ptr<AudioSessionManager> core_audio_sessions(const ComCalls& calls);

}  // namespace quillo::audio
