/*
 * Gives each test a scratch directory and whole-file helpers to use in it. Names pass through
 * path_of_name and name_of_path, so a test can give one string both to the program and to these
 * helpers. A read or write that fails is recorded as a non-fatal GoogleTest failure, and the test
 * runs on.
 */
#include "tests/support/files.h"

#include "tests/support/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory()
{
    std::random_device entropy;
    // A directory that already exists makes create_directory return false, and another number is
    // drawn; a missing parent throws, which ends the loop.
    for (;;) {
        const fs::path candidate =
            temporary_folder() / ("tarvik-test-" + std::to_string(entropy()));
        if (fs::create_directory(candidate)) {
            root = candidate;
            return;
        }
    }
}

TemporaryDirectory::~TemporaryDirectory()
{
    // A test may leave a directory without any permission behind; give them back first.
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Each directory gets its permissions back before the increment descends into it. Links are
    // skipped because fs::permissions follows them and would change a target outside the tree.
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

std::string TemporaryDirectory::path(std::string_view name) const
{
    return name_of_path(root / path_of_name(std::string(name)));
}

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream file(path_of_name(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a late write error shows in the check below.
    file.close();
    if (!file) ADD_FAILURE() << "could not write " << path;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path_of_name(path), std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "could not read " << path;
        return "";
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool exists_at(const std::string& path)
{
    std::error_code ignored;
    // An error other than "not found" also counts as something being there.
    return fs::symlink_status(path_of_name(path), ignored).type() != fs::file_type::not_found;
}

void set_mode(const std::string& path, fs::perms mode)
{
    fs::permissions(path_of_name(path), mode, fs::perm_options::replace);
}

bool ignores_permissions()
{
    return runs_as_superuser();
}

std::string seeded_bytes(std::size_t count, unsigned seed)
{
    // The engine's output is fixed by the standard; distributions are not, so bytes are cut
    // from its words directly.
    std::mt19937 engine(seed);
    std::string bytes(count, '\0');
    // The top byte of each 32-bit word is kept: 0x12345678 gives 0x12.
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(engine() >> 24); });
    return bytes;
}
