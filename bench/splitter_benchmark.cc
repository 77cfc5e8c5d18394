// Throughput of the splitter alone: an in-memory archive fed in mapping-sized blocks into a
// sink that drops what it is given.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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
};

constexpr std::size_t kArchiveSize = std::size_t{64} << 20;
constexpr std::size_t kBlockSize = std::size_t{4} << 20;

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

// A few hundred sound files of chords: the ordinary case.
void BM_SparseTags(benchmark::State& state) {
  static const auto archive =
      synthetic::makeArchive({.tracks = 40, .bytesPerTrack = kArchiveSize / 40, .seed = 1}).bytes;
  splitArchive(state, archive);
}
BENCHMARK(BM_SparseTags);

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
