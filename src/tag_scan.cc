#include "tag_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define CHORDSIPHONATOR_HAVE_SSE2 1
#endif
// AVX2 code is compiled for its own functions only and chosen at run time, so the tool still
// runs on processors without it.
#if CHORDSIPHONATOR_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CHORDSIPHONATOR_HAVE_AVX2 1
#endif

namespace chordsiphonator {
namespace {

using Scan = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*);

bool isTagAt(const std::uint8_t* p) { return std::memcmp(p, kTag.data(), kTag.size()) == 0; }

// Byte by byte, with memchr finding each 'R'.
const std::uint8_t* findPortably(const std::uint8_t* pos, const std::uint8_t* end) {
  while (pos != end) {
    const void* found = std::memchr(pos, kTag[0], static_cast<std::size_t>(end - pos));
    if (found == nullptr) return end;
    pos = static_cast<const std::uint8_t*>(found);
    if (static_cast<std::size_t>(end - pos) < kTag.size() || isTagAt(pos)) return pos;
    ++pos;
  }
  return end;
}

#ifdef CHORDSIPHONATOR_HAVE_SSE2

// A tag starts where the bytes at offsets 0 to 3 all match. Comparing sixteen positions at
// once makes data full of one of the tag's letters cost no more than any other data.
const std::uint8_t* findBySse2(const std::uint8_t* pos, const std::uint8_t* end) {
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
  return findPortably(pos, end);
}

#endif

#ifdef CHORDSIPHONATOR_HAVE_AVX2

// Where 'R' and, three bytes on, 'F' stand together, among the 32 positions from `p`.
__attribute__((target("avx2"))) inline std::uint32_t candidatesAt(const std::uint8_t* p, __m256i r,
                                                                  __m256i f) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(first, r), _mm256_cmpeq_epi8(last, f))));
}

// Two letters of the tag tested together leave so few candidates (one in 65536 positions of
// random data) that the scan runs at the speed memory delivers; each candidate is verified.
__attribute__((target("avx2"))) const std::uint8_t* findByAvx2(const std::uint8_t* pos,
                                                               const std::uint8_t* end) {
  const __m256i r = _mm256_set1_epi8(static_cast<char>(kTag[0]));
  const __m256i f = _mm256_set1_epi8(static_cast<char>(kTag[3]));
  while (end - pos >= 64 + 3) {
    std::uint64_t candidates =
        candidatesAt(pos, r, f) | (std::uint64_t{candidatesAt(pos + 32, r, f)} << 32);
    while (candidates != 0) {
      const std::uint8_t* at = pos + std::countr_zero(candidates);
      if (isTagAt(at)) return at;
      candidates &= candidates - 1;
    }
    // Page-cache pages lie scattered in memory, where the hardware's prefetcher stops.
    _mm_prefetch(reinterpret_cast<const char*>(pos) + 1024, _MM_HINT_T0);
    pos += 64;
  }
  return findBySse2(pos, end);
}

#endif

Scan scanOf(TagScan scan) {
  switch (scan) {
#ifdef CHORDSIPHONATOR_HAVE_AVX2
    case TagScan::kAvx2:
      return findByAvx2;
#endif
#ifdef CHORDSIPHONATOR_HAVE_SSE2
    case TagScan::kSse2:
      return findBySse2;
#endif
    default:
      return findPortably;
  }
}

Scan fastestScan() {
  for (const TagScan scan : {TagScan::kAvx2, TagScan::kSse2}) {
    if (canRun(scan)) return scanOf(scan);
  }
  return findPortably;
}

}  // namespace

bool canRun(TagScan scan) {
  switch (scan) {
    case TagScan::kAvx2:
#ifdef CHORDSIPHONATOR_HAVE_AVX2
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case TagScan::kSse2:
#ifdef CHORDSIPHONATOR_HAVE_SSE2
      return true;
#else
      return false;
#endif
    case TagScan::kPortable:
      return true;
  }
  return false;
}

const std::uint8_t* findTagStart(const std::uint8_t* begin, const std::uint8_t* end) {
  static const Scan scan = fastestScan();  // the processor does not change while we run
  return scan(begin, end);
}

const std::uint8_t* findTagStartBy(TagScan scan, const std::uint8_t* begin,
                                   const std::uint8_t* end) {
  return scanOf(scan)(begin, end);
}

}  // namespace chordsiphonator
