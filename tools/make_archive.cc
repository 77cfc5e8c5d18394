// Writes a synthetic music archive, and optionally the tracks a correct cut of it yields.
//
//   make_archive OUTPUT [--tracks N] [--track-bytes N] [--size BYTES] [--seed N]
//                [--expected FOLDER]
//
// --size spreads BYTES of samples over the tracks; --expected writes music01.wav, ... there.
// Options may come before OUTPUT too. --help, an unknown option or a bad value prints the usage
// on standard error and exits with status 2; an OUTPUT starting with '-' needs a "./" ahead.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic_archive.h"

namespace {

bool parseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string trackName(std::size_t index) {
  const std::string digits = std::to_string(index + 1);
  return "music" + std::string(digits.size() < 2 ? 1 : 0, '0') + digits + ".wav";
}

// Cuts the archive at the WAV offsets: each track runs to the end of the next WAV's tag.
bool writeExpected(const std::filesystem::path& archivePath,
                   const std::vector<std::uint64_t>& offsets, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ifstream archive(archivePath, std::ios::binary);
  const std::uint64_t size = std::filesystem::file_size(archivePath);
  std::vector<char> chunk(1 << 20);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] + 4 : size;
    std::ofstream track(folder / trackName(i), std::ios::binary | std::ios::trunc);
    archive.seekg(static_cast<std::streamoff>(offsets[i]));
    for (std::uint64_t left = end - offsets[i]; left > 0;) {
      const std::size_t n = left < chunk.size() ? left : chunk.size();
      archive.read(chunk.data(), static_cast<std::streamsize>(n));
      track.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    if (!archive || !track) return false;
  }
  return true;
}

int usage() {
  std::cerr << "usage: make_archive OUTPUT [--tracks N] [--track-bytes N] [--size BYTES] "
               "[--seed N] [--expected FOLDER]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path output;
  chordsiphonator::synthetic::ArchiveLayout layout;
  std::uint64_t totalSize = 0;
  std::filesystem::path expected;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with('-')) {
      if (!output.empty()) return usage();
      output = argument;
      continue;
    }
    // Every option takes a value, and no value is taken from an option: `--help`, an unknown
    // option or a missing value all get the usage.
    if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with('-')) return usage();
    const std::string_view value = argv[++i];
    std::uint64_t number = 0;
    if (argument == "--expected") {
      expected = value;
    } else if (!parseNumber(value, number)) {
      return usage();
    } else if (argument == "--tracks") {
      layout.tracks = number;
    } else if (argument == "--track-bytes") {
      layout.bytesPerTrack = number;
    } else if (argument == "--size") {
      totalSize = number;
    } else if (argument == "--seed") {
      layout.seed = static_cast<std::uint32_t>(number);
    } else {
      return usage();
    }
  }
  if (output.empty()) return usage();
  if (totalSize > 0 && layout.tracks > 0) layout.bytesPerTrack = totalSize / layout.tracks;

  std::ofstream archive(output, std::ios::binary | std::ios::trunc);
  const auto offsets =
      chordsiphonator::synthetic::writeArchive(layout, [&](std::span<const std::uint8_t> piece) {
        archive.write(reinterpret_cast<const char*>(piece.data()),
                      static_cast<std::streamsize>(piece.size()));
      });
  archive.close();
  if (!archive) {
    std::cerr << "make_archive: cannot write " << output << "\n";
    return 1;
  }
  if (!expected.empty() && !writeExpected(output, offsets, expected)) {
    std::cerr << "make_archive: cannot write the expected tracks to " << expected << "\n";
    return 1;
  }
  std::cout << output.string() << ": " << std::filesystem::file_size(output) << " bytes, "
            << offsets.size() << " tracks\n";
  return 0;
}
