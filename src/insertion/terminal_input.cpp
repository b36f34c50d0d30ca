#include "insertion/terminal_input.h"

#include <string>

#include "insertion/direct_insert.h"

namespace quillo::insertion {

namespace {

struct TerminalClass {
  std::string_view name;
  TerminalInput input;
};

// Each terminal's default binding. xterm pastes only the primary selection from the keyboard
// (Shift+Insert) and urxvt binds the clipboard to Ctrl+Alt+V only in some builds and setups, so
// they and the old rxvt-style terminals are typed into; the rest paste with Ctrl+Shift+V, which
// is quicker for a long text and, where the shell asked for bracketed paste, keeps a line break
// from running a half-dictated command.
constexpr TerminalClass kTerminals[] = {
    {"xterm", TerminalInput::Typed},
    {"uxterm", TerminalInput::Typed},
    {"urxvt", TerminalInput::Typed},
    {"rxvt", TerminalInput::Typed},
    {"eterm", TerminalInput::Typed},
    {"aterm", TerminalInput::Typed},
    {"mlterm", TerminalInput::Typed},
    {"gnome-terminal", TerminalInput::PasteWithShift},
    {"gnome-terminal-server", TerminalInput::PasteWithShift},
    {"org.gnome.console", TerminalInput::PasteWithShift},
    {"kgx", TerminalInput::PasteWithShift},
    {"org.gnome.ptyxis", TerminalInput::PasteWithShift},
    {"konsole", TerminalInput::PasteWithShift},
    {"xfce4-terminal", TerminalInput::PasteWithShift},
    {"mate-terminal", TerminalInput::PasteWithShift},
    {"lxterminal", TerminalInput::PasteWithShift},
    {"qterminal", TerminalInput::PasteWithShift},
    {"alacritty", TerminalInput::PasteWithShift},
    {"kitty", TerminalInput::PasteWithShift},
    {"foot", TerminalInput::PasteWithShift},
    {"footclient", TerminalInput::PasteWithShift},
    {"org.wezfurlong.wezterm", TerminalInput::PasteWithShift},
    {"wezterm", TerminalInput::PasteWithShift},
    {"tilix", TerminalInput::PasteWithShift},
    {"terminator", TerminalInput::PasteWithShift},
    {"sakura", TerminalInput::PasteWithShift},
    {"terminology", TerminalInput::PasteWithShift},
    {"guake", TerminalInput::PasteWithShift},
    {"tilda", TerminalInput::PasteWithShift},
    {"deepin-terminal", TerminalInput::PasteWithShift},
    {"st", TerminalInput::PasteWithShift},
};

}  // namespace

TerminalInput terminal_input_for_class(std::u16string_view class_name) {
  std::string name = lower_case_class_name(class_name);
  // st names its class after its terminal type: "st-256color".
  if (name.starts_with("st-")) name = "st";
  for (const TerminalClass& terminal : kTerminals)
    if (terminal.name == name) return terminal.input;
  return TerminalInput::NotATerminal;
}

}  // namespace quillo::insertion
