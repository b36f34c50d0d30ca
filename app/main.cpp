// The desktop program.
#include "core/startup.h"

int main() { quillo::core::program_entry(); }
