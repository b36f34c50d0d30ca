// The framework operations the pages use beyond events: their window's operations, the save
// dialog ("plugin:dialog|save", a GTK file chooser) and opening an address with the system's
// default handler ("plugin:shell|open").
#pragma once

#include "framework/builder.h"

namespace quillo::framework::gtk {

void add_page_operations(AppBuilder& builder);

}  // namespace quillo::framework::gtk
