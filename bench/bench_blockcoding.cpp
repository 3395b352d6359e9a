// Cost per byte of a file transfer block's coding: our Base64 coder beside
// OpenSSL's block coder on the same bytes, and the MD5 every block also
// passes through, at the raw sizes of 64 KiB and 1 MiB blocks. Run by hand
// in a Release build, pinned:
//
//   taskset -c 2 build-rel/bench/bench_blockcoding --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "messages/Base64.h"
#include "messages/MD5Digest.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// Fills the buffer from a 32-bit xorshift generator, keeping the low byte of each state. The fixed
// seed gives every benchmark the same bytes on every run; it must not be zero, since xorshift
// never leaves zero.
std::vector<unsigned char> Raw(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return bytes;
}

// The benchmark argument is the length of the Base64 text, and four characters carry three bytes:
// 65536 / 4 * 3 = 49152 raw bytes. That is a multiple of three, so the text needs no padding.
std::size_t RawSize(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0)) / 4 * 3;
}

void BM_EncodeOurs(benchmark::State& state)
{
    const auto raw = Raw(RawSize(state));
    std::string text(raw.size() / 3 * 4 + 8, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quintrel::Base64::EncodeTo(raw.data(), raw.size(), text.data()));
        benchmark::ClobberMemory();
    }
    // Counts raw bytes, not characters, here and in the other benchmarks, so the encode, decode
    // and MD5 rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}

void BM_EncodeOpenSsl(benchmark::State& state)
{
    const auto raw = Raw(RawSize(state));
    // For 49152 raw bytes this is 65544, eight above the 65536 characters; EVP_EncodeBlock also
    // writes a terminating zero after them.
    std::vector<unsigned char> text(raw.size() / 3 * 4 + 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(text.data(), raw.data(), static_cast<int>(raw.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}

void BM_DecodeOurs(benchmark::State& state)
{
    const auto raw = Raw(RawSize(state));
    std::string text(raw.size() / 3 * 4 + 8, '\0');
    // Cut to the length the encoder returned, so the decoder sees no filler characters. The
    // encoding stays outside the timed loop.
    text.resize(Quintrel::Base64::EncodeTo(raw.data(), raw.size(), text.data()));
    std::vector<unsigned char> out(raw.size() + 8);
    for (auto _ : state) {
        std::size_t size = 0;
        benchmark::DoNotOptimize(Quintrel::Base64::DecodeTo(text, out.data(), size));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}

void BM_DecodeOpenSsl(benchmark::State& state)
{
    const auto raw = Raw(RawSize(state));
    std::string text(raw.size() / 3 * 4 + 8, '\0');
    // The text comes from our encoder here too, so both decoders read the same characters.
    text.resize(Quintrel::Base64::EncodeTo(raw.data(), raw.size(), text.data()));
    std::vector<unsigned char> out(raw.size() + 8);
    for (auto _ : state) {
        // EVP_DecodeBlock counts padding as decoded bytes, which makes no difference for this
        // unpadded text.
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}

// The ceiling the transfer figures are set against.
void BM_Md5(benchmark::State& state)
{
    const auto raw = Raw(RawSize(state));
    for (auto _ : state) {
        // A fresh digest on each pass, so the time covers its construction and GetDigest as well
        // as the update.
        Quintrel::MD5Digest digest;
        digest.Update(raw.data(), raw.size());
        benchmark::DoNotOptimize(digest.GetDigest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}

} // namespace

BENCHMARK(BM_EncodeOurs)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_EncodeOpenSsl)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecodeOurs)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecodeOpenSsl)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Md5)->Arg(64 << 10)->Arg(1 << 20);

BENCHMARK_MAIN();
