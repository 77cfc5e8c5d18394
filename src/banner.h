#ifndef CHORDSIPHONATOR_BANNER_H_
#define CHORDSIPHONATOR_BANNER_H_

#include "console.h"

namespace chordsiphonator {

/// Writes the framed banner that opens every run: title, credits, games served, disclaimer
/// and the one instruction a user needs, framed in code page 437's box characters.
void printBanner(Console& console);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_BANNER_H_
