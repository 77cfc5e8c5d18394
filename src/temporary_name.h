#ifndef CHORDSIPHONATOR_TEMPORARY_NAME_H_
#define CHORDSIPHONATOR_TEMPORARY_NAME_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace chordsiphonator {

/// The hidden name ".chordsiphonator-<process>-<name>" under which process `process` writes the
/// track `name` until it is whole, or links it for the moment before it replaces an older file.
std::string temporaryName(std::string_view name, unsigned long process);

/// Writes `temporaryName(name, process)` into `into` with a terminating NUL, allocating
/// nothing: its length, or 0 when it does not fit.
std::size_t formatTemporaryName(std::string_view name, unsigned long process,
                                std::span<char> into) noexcept;

/// Whether `entry` is a name that `temporaryName` makes, of any process and any track.
bool isTemporaryName(std::string_view entry);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TEMPORARY_NAME_H_
