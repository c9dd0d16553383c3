#pragma once

#include "tests/support/row_names.h"

#include <string>

// Row of a round-trip table: name, what makes the image (when the test runs, not when the tests
// are listed), the input name given to the encoder.
struct RoundTripCase {
    const char* name;
    std::string (*image)();
    std::string in_name;
};

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL
