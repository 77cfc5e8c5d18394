#include "synthetic_archive.h"

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace chordsiphonator::synthetic {
namespace {

constexpr std::uint32_t kSampleRate = 22050;

// Major and minor triads, in Hz: C, Am, F, G, D, Em, Bb, E.
constexpr std::array<std::array<double, 3>, 8> kChords = {{
    {261.63, 329.63, 392.00},
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {196.00, 246.94, 293.66},
    {293.66, 369.99, 440.00},
    {164.81, 196.00, 246.94},
    {233.08, 293.66, 349.23},
    {164.81, 207.65, 246.94},
}};

// Peak of the mixed chord. A "RIFF" in 16-bit samples needs one of at least 0x4600 (17920).
constexpr double kPeak = 12000.0;

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// An archive record: printable bytes without 'R' (so never a tag), sometimes ending in 'R'.
std::vector<std::uint8_t> record(std::size_t index, std::mt19937& random) {
  std::vector<std::uint8_t> out;
  putText(out, "vx-rec" + std::to_string(index) + ":");
  constexpr std::string_view kFiller = "abcdefghijklmnopqstuvwxyz0123456789";
  const std::size_t length = 8 + random() % 57;
  for (std::size_t i = 0; i < length; ++i) out.push_back(kFiller[random() % kFiller.size()]);
  if (index % 3 == 1) out.push_back('R');
  return out;
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

}  // namespace

std::vector<std::uint8_t> chordWav(std::uint64_t sampleBytes, unsigned chord) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(sampleBytes & ~std::uint64_t{1});
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  putText(out, "RIFF");
  putLe(out, 36 + dataBytes, 4);
  putText(out, "WAVEfmt ");
  putLe(out, 16, 4);               // fmt chunk size
  putLe(out, 1, 2);                // PCM
  putLe(out, 1, 2);                // mono
  putLe(out, kSampleRate, 4);      // sample rate
  putLe(out, kSampleRate * 2, 4);  // bytes per second
  putLe(out, 2, 2);                // block align
  putLe(out, 16, 2);               // bits per sample
  putText(out, "data");
  putLe(out, dataBytes, 4);

  // One second of the chord, repeated: every note has a whole number of cycles in it.
  const auto& notes = kChords[chord % kChords.size()];
  std::vector<std::int16_t> second(kSampleRate);
  for (std::uint32_t i = 0; i < kSampleRate; ++i) {
    double mix = 0;
    for (double note : notes) {
      const double cycles = std::round(note);
      mix += std::sin(2 * std::numbers::pi * cycles * i / kSampleRate);
    }
    second[i] = static_cast<std::int16_t>(std::lround(mix / notes.size() * kPeak));
  }
  for (std::uint32_t i = 0; i < dataBytes / 2; ++i) {
    putLe(out, static_cast<std::uint16_t>(second[i % kSampleRate]), 2);
  }
  return out;
}

std::vector<std::uint64_t> writeArchive(const ArchiveLayout& layout, const ArchiveWriter& write) {
  std::mt19937 random(layout.seed);
  std::vector<std::uint64_t> offsets;
  std::uint64_t offset = 0;
  const auto emit = [&](const std::vector<std::uint8_t>& piece) {
    write(piece);
    offset += piece.size();
  };

  std::vector<std::uint8_t> header;
  putText(header, "VXMRES 1.0 synthetic music archive\ntracks " + hex(layout.tracks) + "\n");
  emit(header);
  for (std::size_t track = 0; track < layout.tracks; ++track) {
    emit(record(track, random));
    // Track lengths vary from half to one and a half times the average.
    const std::uint64_t half = layout.bytesPerTrack / 2;
    const std::uint64_t length = half + (half == 0 ? 0 : random() % (2 * half + 1));
    offsets.push_back(offset);
    emit(chordWav(length, static_cast<unsigned>(track)));
  }
  std::vector<std::uint8_t> trailer;
  putText(trailer, "vx-end:" + hex(offset) + "\n");
  emit(trailer);
  return offsets;
}

Archive makeArchive(const ArchiveLayout& layout) {
  Archive archive;
  archive.trackOffsets = writeArchive(layout, [&](std::span<const std::uint8_t> piece) {
    archive.bytes.insert(archive.bytes.end(), piece.begin(), piece.end());
  });
  return archive;
}

}  // namespace chordsiphonator::synthetic
