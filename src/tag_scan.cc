#include "tag_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define CHORDSIPHONATOR_HAVE_SSE2 1
#endif

namespace chordsiphonator {
namespace {

bool isTagAt(const std::uint8_t* p) { return std::memcmp(p, kTag.data(), kTag.size()) == 0; }

// Byte by byte, with memchr finding each 'R'.
const std::uint8_t* findTagStartScalar(const std::uint8_t* pos, const std::uint8_t* end) {
  while (pos != end) {
    const void* found = std::memchr(pos, kTag[0], static_cast<std::size_t>(end - pos));
    if (found == nullptr) return end;
    pos = static_cast<const std::uint8_t*>(found);
    if (static_cast<std::size_t>(end - pos) < kTag.size() || isTagAt(pos)) return pos;
    ++pos;
  }
  return end;
}

}  // namespace

#ifdef CHORDSIPHONATOR_HAVE_SSE2

// A tag starts where the bytes at offsets 0 to 3 all match. Comparing sixteen positions at
// once makes data full of one of the tag's letters cost no more than any other data.
const std::uint8_t* findTagStart(const std::uint8_t* pos, const std::uint8_t* end) {
  const __m128i r = _mm_set1_epi8(static_cast<char>(kTag[0]));
  const __m128i i = _mm_set1_epi8(static_cast<char>(kTag[1]));
  const __m128i f = _mm_set1_epi8(static_cast<char>(kTag[2]));
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  while (end - pos >= 16 + 3) {
    const __m128i tags = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(load(pos), r), _mm_cmpeq_epi8(load(pos + 1), i)),
        _mm_and_si128(_mm_cmpeq_epi8(load(pos + 2), f), _mm_cmpeq_epi8(load(pos + 3), f)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(tags));
    if (mask != 0) return pos + std::countr_zero(mask);
    // Page-cache pages lie scattered in memory, where the hardware's prefetcher stops.
    _mm_prefetch(reinterpret_cast<const char*>(pos) + 4096, _MM_HINT_T0);
    pos += 16;
  }
  return findTagStartScalar(pos, end);
}

#else

const std::uint8_t* findTagStart(const std::uint8_t* pos, const std::uint8_t* end) {
  return findTagStartScalar(pos, end);
}

#endif

}  // namespace chordsiphonator
