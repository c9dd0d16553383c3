#pragma once

// Prints the usage text on standard output.
void show_usage();
