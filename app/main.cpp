// The desktop program.
#include "program/startup.h"

int main() { quillo::program::program_entry(); }
