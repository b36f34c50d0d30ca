// The desktop program.
#include "core/startup.h"

int main() { return quillo::core::program_entry(); }
