#pragma once

// Rows of a test table as GoogleTest shows them: by the row's `name`, in the test's name and
// wherever a parameter is printed, in place of a dump of its bytes. A file of tables says
// `using rows::PrintTo;` in the namespace of its row types, where GoogleTest looks for it, and
// names its tests with rows::ByName().

#include <ostream>
#include <string>
#include <tuple>

namespace rows {

template <typename Row>
concept Named = requires(const Row& row)
{
    std::string(row.name);
};

template <Named Row> std::string name_of(const Row& row)
{
    return std::string(row.name);
}

// A row of testing::Combine: its parts' names, joined with '_'.
template <Named First, Named... Rest> std::string name_of(const std::tuple<First, Rest...>& row)
{
    std::string name;
    std::apply(
        [&name](const First& first, const Rest&... rest) {
            name = name_of(first);
            ((name += '_', name += name_of(rest)), ...);
        },
        row);
    return name;
}

template <Named Row> void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P.
struct ByName {
    template <typename Info> std::string operator()(const Info& info) const
    {
        return name_of(info.param);
    }
};

} // namespace rows
