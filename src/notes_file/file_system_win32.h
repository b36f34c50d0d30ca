// The system calls that write a replacement and move it over the target on Windows, for the
// tests that record their order (written, flushed, closed, then moved with write-through). The
// system's own unless a test replaces them; a test that does puts the defaults back before
// anything else saves.
#pragma once

#include <windows.h>

namespace quillo::notes_file::os {

struct ReplacementCalls {
  decltype(&::CreateFileW) create_file = ::CreateFileW;
  decltype(&::WriteFile) write_file = ::WriteFile;
  decltype(&::FlushFileBuffers) flush_file_buffers = ::FlushFileBuffers;
  decltype(&::CloseHandle) close_handle = ::CloseHandle;
  decltype(&::MoveFileExW) move_file = ::MoveFileExW;
};

ReplacementCalls& replacement_calls();

}  // namespace quillo::notes_file::os
