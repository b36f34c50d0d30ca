// What the open files of both platforms share: a content given in pieces compared with the
// file's bytes, read block by block through the platform's positioned read.
#include <algorithm>
#include <optional>

#include "notes_file/file_system.h"

namespace quillo::notes_file::os {

Result<bool> OpenedFile::content_equals(std::string_view expected) const {
  return content_equals([expected](const PieceTaker& take) -> Status {
    take(expected);
    return {};
  });
}

Result<bool> contents_equal(const ContentPieces& expected, std::span<char> buffer, const PositionedRead& read) {
  std::uint64_t offset = 0;
  bool same = true;
  std::optional<Error> failed;
  // Reads as many bytes as there are in the file at offset, up to size; fewer only at its end.
  auto read_full = [&](std::size_t size) -> std::optional<std::size_t> {
    std::size_t got = 0;
    while (got < size) {
      auto count = read(buffer.data() + got, size - got, offset + got);
      if (!count) {
        failed = std::move(count).take_error();
        return std::nullopt;
      }
      if (*count == 0) break;
      got += *count;
    }
    return got;
  };
  Status given = expected([&](std::string_view piece) {
    while (same && !piece.empty()) {
      std::size_t size = std::min(piece.size(), buffer.size());
      auto got = read_full(size);
      same = got && *got == size && piece.compare(0, size, buffer.data(), size) == 0;
      offset += size;
      piece.remove_prefix(size);
    }
    return same;
  });
  if (failed) return std::move(*failed);
  if (!given) return std::move(given).take_error();
  if (!same) return false;
  auto beyond = read_full(1);
  if (!beyond) return std::move(*failed);
  return *beyond == 0;
}

}  // namespace quillo::notes_file::os
