// The system clipboard and the movable memory blocks it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace quillo::platform {

using ClipboardFormat = std::uint32_t;  // 0: no format
using MemoryBlock = std::uintptr_t;     // 0: no block

inline constexpr ClipboardFormat kUnicodeTextFormat = 13;

// Every Status here carries the system's error text (see system_error.h) when it fails.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Opens the clipboard for the calling thread without an owner window; fails while another
  // program holds it open.
  virtual Status open() = 0;
  virtual Status close() = 0;
  // Drops every format the clipboard holds (the clipboard must be open).
  virtual Status empty() = 0;
  // The block held under the format, 0 when there is none (the clipboard must be open).
  virtual MemoryBlock data(ClipboardFormat format) = 0;
  // Places the block under the format; on success the clipboard owns the block.
  virtual Status set_data(ClipboardFormat format, MemoryBlock block) = 0;
  // The id of the format registered under this name; 0 when registration fails.
  virtual ClipboardFormat register_format(std::u16string_view name) = 0;

  // A movable block of at least `bytes` bytes.
  virtual Result<MemoryBlock> allocate(std::size_t bytes) = 0;
  // The block's size as the system reports it, which may exceed what was asked; 0 on failure.
  virtual std::size_t block_size(MemoryBlock block) = 0;
  // Pins the block and gives its bytes; null on failure.
  virtual std::uint8_t* lock(MemoryBlock block) = 0;
  virtual bool unlock(MemoryBlock block) = 0;
  // Frees a block that the clipboard does not own.
  virtual void release(MemoryBlock block) = 0;
};

}  // namespace quillo::platform
