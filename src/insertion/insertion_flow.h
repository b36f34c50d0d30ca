// Where a finished dictation goes: to the notes window when it is shown and has the focus,
// otherwise into the application the user was working in, by the first of direct insert,
// clipboard paste and Unicode typing that works.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/framework.h"
#include "platform/foreground_memory.h"
#include "platform/platform.h"

namespace quillo::insertion {

// Where the flow's "[insert]" lines go; the program's debug log unless a test listens.
using LogSink = std::function<void(std::string_view)>;
const LogSink& debug_log_sink();

inline constexpr std::chrono::milliseconds kActivationWait{120};
inline constexpr std::chrono::milliseconds kNoTargetWait{20};

// Held by every delivery into another application (activation, direct insert, the paste with
// its restore, typing), so an insertion command and a paste-recent thread never interleave
// their clipboard snapshots and restores. It is never held across a framework call.
std::mutex& insertion_lock();

// The whole flow; its only error is a failed hand-off to the notes window. The debug log gets
// the text's byte length, never the text.
Status insert_text_to_focused_inner(framework::App& app, std::string_view text, platform::ForegroundMemory& foreground,
                                    const platform::Platform& platform, const LogSink& log = debug_log_sink());

// The command bodies.
Status insert_text_to_focused(framework::App& app, const std::string& text, platform::ForegroundMemory& foreground,
                              const platform::Platform& platform);
Status paste_text_to_focused(const std::string& text, platform::ForegroundMemory& foreground,
                             const platform::Platform& platform);

}  // namespace quillo::insertion
