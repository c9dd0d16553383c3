// The floor a converter is measured against: reads a file through once and writes a file of a
// given size, in blocks of a given size, with plain read and write calls and no work per byte.
// What any converter between those two sizes must at least spend.
//     tarvik_floor INPUT OUTPUT OUTPUT_SIZE BLOCK_SIZE
// bench/run tries several block sizes and takes the fastest, so that no choice of block flatters
// the converter.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The block starts on a page, as the converter's own blocks do: glibc puts a large allocation a
// few bytes into a page, and the kernel copies into such a block more slowly.
constexpr std::size_t BLOCK_ALIGNMENT = 4096;

struct FreeBlock {
    void operator()(char* block) const
    {
        std::free(block);
    }
};

// Writes `count` bytes of `block` (which holds at least `block_size`), in writes of at most
// `block_size`. Returns false when a write fails.
bool write_out(int out, const char* block, std::size_t block_size, unsigned long long count)
{
    while (count > 0) {
        const std::size_t part = count < block_size ? static_cast<std::size_t>(count) : block_size;
        const ssize_t put = write(out, block, part);
        if (put <= 0) return false;
        count -= static_cast<unsigned long long>(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: tarvik_floor INPUT OUTPUT OUTPUT_SIZE BLOCK_SIZE\n", stderr);
        return 2;
    }
    const unsigned long long out_size = std::strtoull(argv[3], nullptr, 10);
    const std::size_t block_size = std::strtoul(argv[4], nullptr, 10);
    if (block_size == 0 || block_size > SIZE_MAX - BLOCK_ALIGNMENT) return 2;
    // aligned_alloc takes a whole number of its alignment.
    const std::size_t allocated =
        (block_size + BLOCK_ALIGNMENT - 1) / BLOCK_ALIGNMENT * BLOCK_ALIGNMENT;
    const std::unique_ptr<char, FreeBlock> owner(
        static_cast<char*>(std::aligned_alloc(BLOCK_ALIGNMENT, allocated)));
    if (!owner) return 1;
    char* const block = owner.get();
    // Touched once, so that the output's pages cost no more than a converter's own.
    std::memset(block, 'x', allocated);

    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    struct stat status;
    if (in < 0 || out < 0 || fstat(in, &status) != 0) return 1;
    const auto in_size = static_cast<unsigned long long>(status.st_size);

    // Output keeps pace with input, as a converter's would.
    unsigned long long read_so_far = 0;
    unsigned long long written = 0;
    ssize_t got = 0;
    while ((got = read(in, block, block_size)) > 0) {
        read_so_far += static_cast<unsigned long long>(got);
        const unsigned long long due = in_size > 0 ? out_size * read_so_far / in_size : 0;
        if (due > written && !write_out(out, block, block_size, due - written)) return 1;
        if (due > written) written = due;
    }
    if (got < 0 || !write_out(out, block, block_size, out_size - written)) return 1;
    close(in);
    return close(out) == 0 ? 0 : 1;
}
