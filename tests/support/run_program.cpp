/*
 * Works out a started program's environment in two passes: inherited entries are kept unless a
 * change names the same variable, then the changes that carry a value are appended. A change
 * without a value therefore only removes its variable.
 */
#include "tests/support/run_program.h"

#include "tests/support/platform.h"

#include <algorithm>
#include <string_view>

std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           const RunOptions& options)
{
    // Windows' own entries for the drives' folders begin with '=': "=C:=C:\dir".
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=', 1)); };
    // Windows ignores case in names.
    const auto same_name = [](std::string_view a, std::string_view b) {
        const auto lower = [](char c) {
            return ON_WINDOWS && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        };
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [&](char x, char y) { return lower(x) == lower(y); });
    };
    std::vector<std::string> entries;
    for (const std::string& entry : inherited) {
        const auto changed = [&](const auto& variable) {
            return same_name(variable.first, name_of(entry));
        };
        // With "TZ=UTC" inherited and TZ changed to "EST5EDT", the old entry is dropped here and
        // "TZ=EST5EDT" added below, so the two never stand side by side.
        if (std::none_of(options.environment.begin(), options.environment.end(), changed))
            entries.push_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        if (value) entries.push_back(name + '=' + *value);
    return entries;
}
