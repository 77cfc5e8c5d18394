#ifndef CHORDSIPHONATOR_TOOLS_SYNTHETIC_ARCHIVE_H_
#define CHORDSIPHONATOR_TOOLS_SYNTHETIC_ARCHIVE_H_

// Synthetic music archives for the demo, the tests and the benchmarks: a text header, then
// for each track an archive record and a playable PCM WAV file (a chord), then a trailer.
// Records and headers never hold "RIFF"; some records end in 'R', right before a tag.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace chordsiphonator::synthetic {

/// The shape of an archive to generate.
struct ArchiveLayout {
  std::size_t tracks = 6;
  std::uint64_t bytesPerTrack = 64 << 10;  ///< sample bytes of an average track
  std::uint32_t seed = 1;
};

/// A playable 16-bit mono PCM WAV file of `sampleBytes` sample bytes (rounded down to even)
/// holding chord `chord`; its samples never contain the bytes "RIFF".
std::vector<std::uint8_t> chordWav(std::uint64_t sampleBytes, unsigned chord);

/// Receives the archive piece by piece, in order.
using ArchiveWriter = std::function<void(std::span<const std::uint8_t>)>;

/// Writes an archive of `layout` through `write`; returns the offset of each WAV file in it.
std::vector<std::uint64_t> writeArchive(const ArchiveLayout& layout, const ArchiveWriter& write);

/// The whole archive of `layout` in memory, with the offsets of its WAV files.
struct Archive {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> trackOffsets;
};
Archive makeArchive(const ArchiveLayout& layout);

}  // namespace chordsiphonator::synthetic

#endif  // CHORDSIPHONATOR_TOOLS_SYNTHETIC_ARCHIVE_H_
