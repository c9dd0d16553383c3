#pragma once

#include <ostream>
#include <string>

// Row of a round-trip table: name, image, the input name given to the encoder.
struct RoundTripCase {
    const char* name;
    std::string image;
    std::string in_name;
};

inline void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.name;
}
