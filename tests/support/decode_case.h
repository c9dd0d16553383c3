#pragma once

#include "tests/support/row_names.h"

#include <string>

// Row of a decoding table, in-process or through the program: name, hex file, what is printed,
// whether the conversion completes (the program's exit status 0, else 1), the bytes left in the
// output.
struct DecodeCase {
    std::string name;
    std::string hex_file;
    std::string printed;
    bool completed;
    std::string image;
};

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL
