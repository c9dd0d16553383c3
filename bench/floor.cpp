// The floor a converter is measured against: reads a file through once and writes a file of a
// given size, in blocks of a given size, with plain read and write calls and no work per byte.
// What any converter between those two sizes must at least spend.
//     tarvik_floor INPUT OUTPUT OUTPUT_SIZE BLOCK_SIZE
// bench/run tries several block sizes and takes the fastest, so that no choice of block flatters
// the converter.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes `count` bytes of `block` (which holds at least as many), in writes of at most the
// block's size. Returns false when a write fails.
bool write_out(int out, const std::vector<char>& block, unsigned long long count)
{
    while (count > 0) {
        const std::size_t part =
            count < block.size() ? static_cast<std::size_t>(count) : block.size();
        const ssize_t put = write(out, block.data(), part);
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
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    struct stat status;
    if (in < 0 || out < 0 || fstat(in, &status) != 0) return 1;
    const unsigned long long out_size = std::strtoull(argv[3], nullptr, 10);
    const std::size_t block_size = std::strtoul(argv[4], nullptr, 10);
    if (block_size == 0) return 2;
    const auto in_size = static_cast<unsigned long long>(status.st_size);
    // Touched once, so that the output's pages cost no more than a converter's own.
    std::vector<char> block(block_size, 'x');

    // Output keeps pace with input, as a converter's would.
    unsigned long long read_so_far = 0;
    unsigned long long written = 0;
    ssize_t got = 0;
    while ((got = read(in, block.data(), block.size())) > 0) {
        read_so_far += static_cast<unsigned long long>(got);
        const unsigned long long due = in_size > 0 ? out_size * read_so_far / in_size : 0;
        if (due > written && !write_out(out, block, due - written)) return 1;
        if (due > written) written = due;
    }
    if (got < 0 || !write_out(out, block, out_size - written)) return 1;
    close(in);
    return close(out) == 0 ? 0 : 1;
}
