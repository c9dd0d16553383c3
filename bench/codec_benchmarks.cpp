// The inner loops of both directions over a ladder of image sizes: full data lines encoded to
// and decoded from the writer's own layout. Whole runs of the program are measured by bench/run.

#include "codec/data_line.h"
#include "codec/full_lines.h"
#include "codec/hex_format.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<unsigned char> random_image(std::size_t size)
{
    std::mt19937 generator(20261222); // fixed: every run measures the same bytes
    std::vector<unsigned char> image(size);
    for (unsigned char& byte : image)
        byte = static_cast<unsigned char>(generator());
    return image;
}

// The lines as the encoder writes them: digits, a space, the checksum, a line feed.
std::size_t encode_lines(const std::vector<unsigned char>& image, std::vector<char>& text)
{
    char* out = text.data();
    for (std::size_t start = 0; start < image.size(); start += BYTES_PER_LINE) {
        const unsigned line_sum = encode_full_line(image.data() + start, out);
        out = write_line_tail(out + FULL_LINE_DIGITS, line_sum);
    }
    return static_cast<std::size_t>(out - text.data());
}

void BM_EncodeFullLines(benchmark::State& state)
{
    const auto image = random_image(static_cast<std::size_t>(state.range(0)));
    std::vector<char> text(image.size() / BYTES_PER_LINE * MAX_DATA_LINE_LENGTH);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode_lines(image, text));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_DecodeFullLines(benchmark::State& state)
{
    const auto image = random_image(static_cast<std::size_t>(state.range(0)));
    std::vector<char> text(image.size() / BYTES_PER_LINE * MAX_DATA_LINE_LENGTH);
    encode_lines(image, text);
    std::vector<unsigned char> decoded(image.size());
    for (auto _ : state) {
        bool valid = true;
        unsigned total = 0;
        for (std::size_t line = 0; line < image.size() / BYTES_PER_LINE; ++line) {
            unsigned line_sum = 0;
            valid &= decode_line_digits(reinterpret_cast<const unsigned char*>(text.data()) +
                                            line * MAX_DATA_LINE_LENGTH,
                                        decoded.data() + line * BYTES_PER_LINE, line_sum);
            total += line_sum;
        }
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    if (decoded != image) state.SkipWithError("decoded bytes differ from the image");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_EncodeFullLines)->Arg(32 << 10)->Arg(512 << 10)->Arg(64 << 20);
BENCHMARK(BM_DecodeFullLines)->Arg(32 << 10)->Arg(512 << 10)->Arg(64 << 20);
