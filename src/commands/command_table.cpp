#include "commands/command_table.h"

#include <stdexcept>

namespace quillo::commands {

CommandTable::CommandTable(std::vector<CommandRows> row_sets) {
  for (CommandRows& set : row_sets)
    for (CommandRow& row : set) rows_.push_back(std::move(row));
  // The keys view the names inside rows_, which no longer moves.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!by_name_.emplace(rows_[i].name, i).second)
      throw std::invalid_argument("command `" + rows_[i].name + "` is in the table twice");
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &rows_[it->second];
}

}  // namespace quillo::commands
