/*
 * Turns the SOURCE_DATE_EPOCH environment variable into the time kept in the shared state,
 * refusing any value that is not a plain decimal count within range.
 */
#include "driver/source_date.h"

#include "codec/messages.h"
#include "driver/conversion_state.h"
#include "driver/messages.h"

#include <cstdlib>
#include <optional>

std::optional<long long> parse_source_date_epoch(const char* text)
{
    if (*text == '\0') return std::nullopt;
    long long seconds = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // With 25340230079 read so far, a final 9 gives exactly the maximum; 25340230080 is
        // refused even before a 0.
        const int digit = *c - '0';
        // Tested before the digit is taken, so that no string of digits, however long, can
        // overflow the count.
        if (digit < 0 || digit > 9 || seconds > (MAX_SOURCE_DATE_EPOCH - digit) / 10)
            return std::nullopt;
        seconds = 10 * seconds + digit;
    }
    return seconds;
}

bool read_source_date_epoch()
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == '\0') return true;
    state.comment_time = parse_source_date_epoch(text);
    if (state.comment_time) return true;
    write_message_now(INVALID_SOURCE_DATE_FORMAT, shown_name(text));
    return false;
}
