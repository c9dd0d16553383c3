#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh directory for one test, removed with everything in it (whatever its modes) when the
// test ends.
struct TemporaryDirectory {
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The path of `name` inside the directory.
    std::string path(std::string_view name) const;

    std::filesystem::path root;
};

// Creates or empties `path` and writes `bytes` into it, exactly. Fails the test when it can't.
void write_file(const std::string& path, std::string_view bytes);

// Every byte of `path`. Fails the test (and gives "") when it can't be read.
std::string read_file(const std::string& path);

// Whether anything (a file, a directory, a link, even a dangling one) is at `path`.
bool exists_at(const std::string& path);

// Sets the permission bits of `path` to `mode` (for instance 0 or 0555).
void set_mode(const std::string& path, std::filesystem::perms mode);

// Whether the tests run with powers that ignore permission bits, so that an unreadable file
// can still be read.
bool ignores_permissions();

// `count` bytes from a fixed seed: the same bytes on every run and every platform.
std::string seeded_bytes(std::size_t count, unsigned seed);
