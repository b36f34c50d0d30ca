// Moving an undecorated window from a drag region of its page.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace quillo::framework::gtk {

// Hands the window to the window manager's move while the primary button is held, and ends that
// move once the button is up. The page asks only after its press arrived, so a press and release
// quicker than the request would otherwise start a move that no release ever ends: such a move is
// not started when the button is already up, and cancelled when the release came before the
// window manager took the pointer.
void begin_move_while_button_held(GtkWindow* window);

}  // namespace quillo::framework::gtk
