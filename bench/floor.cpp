// The floor a converter is measured against: reads a file through once and writes a file of a
// given size, in blocks, with no work per byte. What any converter between those two sizes must
// at least spend.
//     tarvik_floor INPUT OUTPUT OUTPUT_SIZE [--reserve]
// With --reserve, the output's space is allocated ahead of the writes, as Tarvik has it done on
// Linux.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <fcntl.h>
#endif

namespace {

// As large as the converter's own blocks, so that a block size buys it no edge over the floor.
constexpr std::size_t FLOOR_BLOCK_SIZE = std::size_t{1} << 18;

char in_block[FLOOR_BLOCK_SIZE];
char out_block[4 * FLOOR_BLOCK_SIZE];

// Writes up to `count` bytes of filler. Returns false when a write fails.
bool write_filler(std::FILE* out, unsigned long long count)
{
    while (count > 0) {
        const std::size_t part =
            count < sizeof out_block ? static_cast<std::size_t>(count) : sizeof out_block;
        if (std::fwrite(out_block, 1, part, out) != part) return false;
        count -= part;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool reserve = argc == 5 && std::strcmp(argv[4], "--reserve") == 0;
    if (argc != 4 && !reserve) {
        std::fputs("usage: tarvik_floor INPUT OUTPUT OUTPUT_SIZE [--reserve]\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) return 1;
    const unsigned long long out_size = std::strtoull(argv[3], nullptr, 10);
#if defined(__linux__)
    if (reserve) (void)fallocate(fileno(out), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(out_size));
#endif
    if (std::fseek(in, 0, SEEK_END) != 0) return 1;
    const long in_size = std::ftell(in);
    std::rewind(in);

    // Output keeps pace with input, as a converter's would.
    unsigned long long read = 0;
    unsigned long long written = 0;
    std::size_t got = 0;
    while ((got = std::fread(in_block, 1, sizeof in_block, in)) > 0) {
        read += got;
        const unsigned long long due =
            in_size > 0 ? out_size * read / static_cast<unsigned long long>(in_size) : 0;
        if (due > written && !write_filler(out, due - written)) return 1;
        if (due > written) written = due;
    }
    if (!write_filler(out, out_size - written)) return 1;
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
