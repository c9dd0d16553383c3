// The walkers of both directions over a ladder of image sizes, with the kernels the converters
// use: full data lines encoded to and decoded from the writer's own layout. Whole runs of the
// program are measured by bench/run.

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
    const unsigned char* bytes = image.data();
    return static_cast<std::size_t>(
        kernels_in_use()->write(bytes, image.data() + image.size(), text.data()) - text.data());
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
    // Room after the lines for the reach of the last one, which the walker looks at.
    std::vector<char> text(image.size() / BYTES_PER_LINE * MAX_DATA_LINE_LENGTH + LINE_REACH, '/');
    encode_lines(image, text);
    const std::size_t lines = image.size() / BYTES_PER_LINE;
    std::vector<unsigned char> decoded(image.size());
    for (auto _ : state) {
        const auto* at = reinterpret_cast<const unsigned char*>(text.data());
        benchmark::DoNotOptimize(
            kernels_in_use()->decode(at, at + text.size(), decoded.data(), lines));
        benchmark::ClobberMemory();
    }
    if (decoded != image) state.SkipWithError("decoded bytes differ from the image");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_EncodeFullLines)->Arg(32 << 10)->Arg(512 << 10)->Arg(64 << 20);
BENCHMARK(BM_DecodeFullLines)->Arg(32 << 10)->Arg(512 << 10)->Arg(64 << 20);
