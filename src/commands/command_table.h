// The table of the program's commands: row sets contributed by the subsystems, looked up by
// exact name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_row.h"

namespace quillo::commands {

using CommandRows = std::vector<CommandRow>;

class CommandTable {
 public:
  // The rows of every set, in order. Two rows with one name are a programming error: the
  // constructor throws std::invalid_argument naming it.
  explicit CommandTable(std::vector<CommandRows> row_sets);

  // The row whose name equals `name` byte for byte, or null.
  const CommandRow* find(std::string_view name) const;
  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
  std::unordered_map<std::string_view, std::size_t> by_name_;
};

}  // namespace quillo::commands
