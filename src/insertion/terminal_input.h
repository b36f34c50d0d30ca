// How a terminal window takes dictated text. A terminal passes a bare Ctrl+V to the program
// running inside it as a control character, so the usual paste never arrives there: most
// terminals paste the clipboard with Ctrl+Shift+V, and those with no keyboard binding for the
// clipboard (xterm, urxvt and their kin) get the text typed as Unicode key strokes.
#pragma once

#include <string_view>

namespace quillo::insertion {

enum class TerminalInput {
  NotATerminal,    // the ordinary Ctrl+V paste
  PasteWithShift,  // the clipboard paste with Ctrl+Shift+V
  Typed,           // Unicode key strokes
};

// By the window's class (on X11 the class part of WM_CLASS), ignoring ASCII case.
TerminalInput terminal_input_for_class(std::u16string_view class_name);

}  // namespace quillo::insertion
