// Feeds files to a fuzz target without libFuzzer, so that the seed corpus and every input that
// once broke a promise are replayed by the ordinary test run with any compiler. Arguments are
// files or directories of files; a failed promise aborts, which fails the test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay_file(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    if (read) LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return read;
}

// Replays `path`, or each file in it when it is a directory (a corpus is flat); counts them in
// `replayed`. Returns false when something there can't be read.
bool replay(const std::string& path, std::size_t& replayed)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) {
        ++replayed;
        return replay_file(path);
    }
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) return false;
    bool all_read = true;
    // cppcheck-suppress readdirCalled ; readdir_r is deprecated, and there is one thread
    while (const dirent* entry = readdir(directory)) {
        std::string name = path;
        name += '/';
        name += entry->d_name;
        if (stat(name.c_str(), &status) != 0) {
            all_read = false;
        } else if (S_ISREG(status.st_mode)) {
            ++replayed;
            all_read = replay_file(name) && all_read;
        }
    }
    closedir(directory);
    return all_read;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!replay(argv[i], replayed)) {
            std::fprintf(stderr, "can't read all of %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // An empty corpus would pass without testing anything.
    return replayed > 0 ? 0 : 1;
}
