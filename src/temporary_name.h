#ifndef CHORDSIPHONATOR_TEMPORARY_NAME_H_
#define CHORDSIPHONATOR_TEMPORARY_NAME_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace chordsiphonator {

/// The hidden name ".chordsiphonator-<process>-<16 hex digits of `random`>-<name>" under which
/// process `process` writes the track `name` (or, on Windows, its `name`th file) until it is
/// whole: the random part keeps it apart from every other run's, a process of the same number
/// in another container included.
std::string temporaryName(std::string_view name, unsigned long process, std::uint64_t random);

/// Writes `temporaryName(name, process, random)` into `into` with a terminating NUL,
/// allocating nothing: its length, or 0 when it does not fit.
std::size_t formatTemporaryName(std::string_view name, unsigned long process, std::uint64_t random,
                                std::span<char> into) noexcept;

/// Whether `entry` is a name some run of the tool made for a file on its way: one that
/// `temporaryName` makes for a track or a numbered file, or one that earlier versions made
/// (".chordsiphonator-<process>-music<digits>.wav", and on Windows
/// ".chordsiphonator-<process>-<digits>"). Nothing else, so that the sweep never takes a
/// player's file.
bool isTemporaryName(std::string_view entry);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TEMPORARY_NAME_H_
