#pragma once

// Prints the usage text on standard output.
void show_usage();

// Prints "Tarvik " and the project's version on standard output, as one line.
void show_version();
