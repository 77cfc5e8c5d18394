// Throughput of the splitter alone: an in-memory archive fed in the reader's blocks into a sink
// that drops what it is given, beside a read-only pass over the same memory, the most a scan
// can hope for.

#include <benchmark/benchmark.h>

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>
#include <vector>

#include "archive_reader.h"
#include "stream_splitter.h"
#include "synthetic_archive.h"

namespace chordsiphonator {
namespace {

class NullSink final : public TrackSink {
 public:
  Outcome startTrack(std::string_view) override { return Outcome::kOk; }
  Outcome append(ByteView bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return Outcome::kOk;
  }
  Outcome finish() override { return Outcome::kOk; }
  std::string failedPath() const override { return {}; }
  void failTrack(Outcome) override {}
};

constexpr std::size_t kArchiveSize = std::size_t{64} << 20;
constexpr std::size_t kBlockSize = ArchiveReader::kBlockSize;

void splitArchive(benchmark::State& state, const std::vector<std::uint8_t>& archive) {
  for (auto _ : state) {
    NullSink sink;
    StreamSplitter splitter(sink);
    for (std::size_t at = 0; at < archive.size(); at += kBlockSize) {
      const std::size_t length = std::min(kBlockSize, archive.size() - at);
      if (splitter.feed(ByteView(archive.data() + at, length)) != Outcome::kOk) {
        state.SkipWithError("feed failed");
      }
    }
    benchmark::DoNotOptimize(splitter.finish());
    state.counters["tracks"] = static_cast<double>(splitter.tracksStarted());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
}

// Forty sound files of chords: the ordinary case.
const std::vector<std::uint8_t>& sparseArchive() {
  static const auto archive =
      synthetic::makeArchive({.tracks = 40, .bytesPerTrack = kArchiveSize / 40, .seed = 1}).bytes;
  return archive;
}

void BM_SparseTags(benchmark::State& state) { splitArchive(state, sparseArchive()); }
BENCHMARK(BM_SparseTags);

// The sum of every 64-bit word in [data, data + size), a multiple of 64 bytes, with as few
// instructions as the processor allows.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) std::uint64_t sumWords(const std::uint8_t* data, std::size_t size) {
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  for (const std::uint8_t* p = data; p != data + size; p += 64) {
    low = _mm256_add_epi64(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    high = _mm256_add_epi64(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(low, high));
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#else
std::uint64_t sumWords(const std::uint8_t* data, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    sum += word;
  }
  return sum;
}
#endif

// Every 64-bit word of the same archive summed: memory's own speed, what a scan can reach.
void BM_ReadOnlyPass(benchmark::State& state) {
  const std::vector<std::uint8_t>& archive = sparseArchive();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sumWords(archive.data(), archive.size() / 64 * 64));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
}
BENCHMARK(BM_ReadOnlyPass);

// Tiny sound files back to back: a track every 64 bytes.
void BM_DenseTags(benchmark::State& state) {
  static const auto archive = [] {
    std::vector<std::uint8_t> bytes;
    const std::string track = "RIFF" + std::string(60, 'x');
    while (bytes.size() < kArchiveSize) bytes.insert(bytes.end(), track.begin(), track.end());
    return bytes;
  }();
  splitArchive(state, archive);
}
BENCHMARK(BM_DenseTags);

// Nothing but 'R': every byte starts a partial match, the worst case for a first-byte scan.
void BM_AllFirstLetters(benchmark::State& state) {
  static const std::vector<std::uint8_t> archive(kArchiveSize, 'R');
  splitArchive(state, archive);
}
BENCHMARK(BM_AllFirstLetters);

// Random bytes: an 'R' every 256 bytes on average, and almost never a tag.
void BM_RandomBytes(benchmark::State& state) {
  static const auto archive = [] {
    std::vector<std::uint8_t> bytes(kArchiveSize);
    std::uint64_t x = 88172645463325252ull;
    for (auto& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      byte = static_cast<std::uint8_t>(x >> 56);
    }
    return bytes;
  }();
  splitArchive(state, archive);
}
BENCHMARK(BM_RandomBytes);

}  // namespace
}  // namespace chordsiphonator

BENCHMARK_MAIN();
