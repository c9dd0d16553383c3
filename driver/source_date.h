#pragma once

// SOURCE_DATE_EPOCH, the reproducible-builds convention: a build fixes the time that the hex
// file's comment line names, so that the same image and name give the same file on every run.

#include <optional>

inline constexpr char INVALID_SOURCE_DATE_FORMAT[] = "invalid SOURCE_DATE_EPOCH '%s'\n";

// 9999-12-31 23:59:59 UTC, the last second whose year the comment line's four digits can show.
inline constexpr long long MAX_SOURCE_DATE_EPOCH = 253402300799;

// The seconds that `text` gives as a value of SOURCE_DATE_EPOCH: decimal digits only, at least one,
// up to MAX_SOURCE_DATE_EPOCH; none for anything else.
std::optional<long long> parse_source_date_epoch(const char* text);

// Reads SOURCE_DATE_EPOCH into state.comment_time; unset or empty leaves it empty (the current
// time). Returns false after printing INVALID_SOURCE_DATE_FORMAT for a value that
// parse_source_date_epoch does not take.
bool read_source_date_epoch();
