// SPDX-License-Identifier: MIT
#include "mixer/SoftClipTable.h"

#include "mixer/SoftClip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OMBREL_CLIP_SSE2 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
// Where the compiler can build a function for AVX2 alone, the machine's
// support is asked at run time.
#if OMBREL_CLIP_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(OMBREL_SSE2_ONLY)
#include <immintrin.h>
#define OMBREL_CLIP_AVX2 1
#endif

namespace ombrel {

namespace {

#if OMBREL_CLIP_SSE2
// The entries at eight indices (the lanes of `low`, then of `high`) in the
// 16-bit lanes, read in two chains of four so that no read waits for more
// than three before it. On x86-64 the indices come out of the vector
// registers two at a time; elsewhere they pass through memory (but in
// WebAssembly, which reads each entry into its lane by its index).
inline __m128i gatherEight(const uint16_t* values, __m128i low, __m128i high) {
#if defined(__wasm_simd128__)
    // WebAssembly loads each entry straight into its lane.
    const v128_t l = static_cast<v128_t>(low);
    const v128_t h = static_cast<v128_t>(high);
    v128_t first = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(l, 0), wasm_i64x2_const(0, 0), 0);
    v128_t second = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(h, 0), wasm_i64x2_const(0, 0), 4);
    first = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(l, 1), first, 1);
    second = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(h, 1), second, 5);
    first = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(l, 2), first, 2);
    second = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(h, 2), second, 6);
    first = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(l, 3), first, 3);
    second = wasm_v128_load16_lane(values + wasm_u32x4_extract_lane(h, 3), second, 7);
    return static_cast<__m128i>(wasm_v128_or(first, second));
#else
#if defined(__x86_64__) || defined(_M_X64)
    const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    const uint64_t b = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(low, low)));
    const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
    const uint64_t d = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(high, high)));
    auto at = [values](uint64_t pair, int half) { return values[static_cast<uint32_t>(pair >> (32 * half))]; };
#else
    alignas(16) uint32_t index[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 4), high);
    const int a = 0;
    const int b = 2;
    const int c = 4;
    const int d = 6;
    auto at = [values, &index](int pair, int half) { return values[index[pair + half]]; };
#endif
    __m128i first = _mm_cvtsi32_si128(at(a, 0));
    __m128i second = _mm_cvtsi32_si128(at(c, 0));
    first = _mm_insert_epi16(first, at(a, 1), 1);
    second = _mm_insert_epi16(second, at(c, 1), 1);
    first = _mm_insert_epi16(first, at(b, 0), 2);
    second = _mm_insert_epi16(second, at(d, 0), 2);
    first = _mm_insert_epi16(first, at(b, 1), 3);
    second = _mm_insert_epi16(second, at(d, 1), 3);
    return _mm_unpacklo_epi64(first, second);
#endif
}

// The values of eight magnitudes (the lanes of `low`, then of `high`), each
// within the filled entries, in 16-bit lanes.
template <bool Paired>
inline __m128i valuesOfEight(const uint16_t* values, __m128i low, __m128i high) {
    if constexpr (!Paired) {
        return gatherEight(values, low, high);
    } else {
        const __m128i entries = gatherEight(values, _mm_srli_epi32(low, 1), _mm_srli_epi32(high, 1));
        const __m128i one = _mm_set1_epi32(1);
        const __m128i odd = _mm_packs_epi32(_mm_and_si128(low, one), _mm_and_si128(high, one));
        return _mm_add_epi16(_mm_srli_epi16(entries, 1), _mm_and_si128(entries, odd));
    }
}
#endif

#if OMBREL_CLIP_AVX2
// Eight sums at a time: magnitude, range check and sign in vector lanes, the
// table read entry by entry straight into the 16-bit lanes (quicker here
// than the gather instruction). Returns the number of sums converted: it
// stops before a group with a sum beyond the filled entries.
// With Clear, each group's sums in `cleared` (the same as `sums`) become 0.
template <bool Clear, bool Paired>
__attribute__((target("avx2"))) int convertEightAtATime(const uint16_t* values, uint32_t filled, const int32_t* sums,
                                                        int32_t* cleared, int16_t* out, int count) {
    const __m256i lastFilled = _mm256_set1_epi32(static_cast<int32_t>(filled) - 1);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + j));
        const __m256i magnitude = _mm256_abs_epi32(x);
        // Unsigned: the magnitude of the most negative sum stays negative.
        const __m256i inside = _mm256_cmpeq_epi32(_mm256_max_epu32(magnitude, lastFilled), lastFilled);
        if (_mm256_movemask_epi8(inside) != -1) {
            break;
        }
        const __m128i y =
            valuesOfEight<Paired>(values, _mm256_castsi256_si128(magnitude), _mm256_extracti128_si256(magnitude, 1));
        // The sums narrowed with saturation keep their signs (and zeros):
        // y takes the sign of x (y is 0 where x is).
        const __m128i narrowed = _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_sign_epi16(y, narrowed));
        if constexpr (Clear) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cleared + j), _mm256_setzero_si256());
        }
    }
    return j;
}
#endif

#if OMBREL_CLIP_SSE2
// The same with SSE2 alone, eight sums in two halves.
template <bool Clear, bool Paired>
int convertEightAtATimeSse2(const uint16_t* values, uint32_t filled, const int32_t* sums, int32_t* cleared, int16_t* out,
                            int count) {
    // Compared with the sign bit flipped: an unsigned comparison.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i lastFilled = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(filled) - 1), flip);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + j));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + j + 4));
        const __m128i lowSign = _mm_srai_epi32(low, 31);
        const __m128i highSign = _mm_srai_epi32(high, 31);
        const __m128i lowMagnitude = _mm_sub_epi32(_mm_xor_si128(low, lowSign), lowSign);
        const __m128i highMagnitude = _mm_sub_epi32(_mm_xor_si128(high, highSign), highSign);
        const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(lowMagnitude, flip), lastFilled),
                                            _mm_cmpgt_epi32(_mm_xor_si128(highMagnitude, flip), lastFilled));
        if (_mm_movemask_epi8(beyond) != 0) {
            break;
        }
        const __m128i y = valuesOfEight<Paired>(values, lowMagnitude, highMagnitude);
        // -1 in the lanes of negative sums: y takes their sign.
        const __m128i sign = _mm_packs_epi32(lowSign, highSign);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_sub_epi16(_mm_xor_si128(y, sign), sign));
        if constexpr (Clear) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cleared + j), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cleared + j + 4), _mm_setzero_si128());
        }
    }
    return j;
}
#endif

} // namespace

void SoftClipTable::allocate() {
    if (!values_) {
        // Paired entries for 32 tracks; one track's fit in as many.
        static_assert(kMaxTracks * kLargestSumPerTrack / 2 >= kLargestSumPerTrack);
        values_.reset(new uint16_t[static_cast<size_t>(kMaxTracks) * kLargestSumPerTrack / 2 + 1]);
    }
}

void SoftClipTable::prepare(int32_t trackCount) {
    if (trackCount == trackCount_) {
        return;
    }
    allocate();
    trackCount_ = trackCount;
    // From two tracks on the formula rises by less than 1 a sum.
    paired_ = trackCount >= 2;
    filled_ = 0;
    reachable_ = static_cast<uint32_t>(std::clamp(trackCount, 0, kMaxTracks)) * kLargestSumPerTrack;
    valueAtFilled_ = SoftClip(trackCount)(0);
    // The formula's terms, for guessing where its value rises.
    k_ = 8.5e-7 * trackCount;
    scale_ = trackCount > 0 ? 32700.0 / std::log(1.0 + k_ * (trackCount * 32768.0)) : 0.0;
}

int32_t SoftClipTable::beyondFilled(int32_t sum, uint32_t magnitude) {
    if (magnitude > reachable_ || trackCount_ <= 0) {
        return SoftClip(trackCount_)(sum);
    }
    fillTo(magnitude);
    return (*this)(sum);
}

void SoftClipTable::fill(uint32_t x, int32_t y) {
    if (!paired_) {
        values_[x] = static_cast<uint16_t>(y);
    } else if ((x & 1) == 0) {
        values_[x >> 1] = static_cast<uint16_t>(2 * y);
    } else {
        // What the value rises by from the even sum: 0 or 1.
        const uint16_t entry = values_[x >> 1];
        values_[x >> 1] = static_cast<uint16_t>(entry | (y - (entry >> 1)));
    }
}

void SoftClipTable::fillTo(uint32_t magnitude) {
    const SoftClip clip(trackCount_);
    const int64_t last = reachable_;
    int64_t x = filled_;
    int32_t y = valueAtFilled_;
    while (x <= static_cast<int64_t>(magnitude)) {
        // The run of sums from x that share the value y ends before `next`:
        // a first guess from the formula solved for the sum, settled by the
        // formula itself on both sides.
        const double guess = std::ceil((std::exp((y + 1) / scale_) - 1.0) / k_);
        int64_t next =
            static_cast<int64_t>(std::clamp(guess, static_cast<double>(x + 1), static_cast<double>(last + 1)));
        while (next - 1 > x && clip(static_cast<int32_t>(next - 1)) > y) {
            --next;
        }
        int32_t atNext = y;
        while (next <= last && (atNext = clip(static_cast<int32_t>(next))) <= y) {
            ++next;
        }
        // The run [x, next): whole entries at once.
        if (!paired_) {
            std::fill(values_.get() + x, values_.get() + next, static_cast<uint16_t>(y));
        } else {
            int64_t i = x;
            if ((i & 1) != 0) {
                fill(static_cast<uint32_t>(i++), y);
            }
            if (i + 1 < next) {
                std::fill(values_.get() + i / 2, values_.get() + next / 2, static_cast<uint16_t>(2 * y));
                i = next & ~int64_t{1};
            }
            if (i < next) {
                fill(static_cast<uint32_t>(i), y);
            }
        }
        x = next;
        y = atNext;
    }
    filled_ = static_cast<uint32_t>(x);
    valueAtFilled_ = y;
}

void SoftClipTable::convert(const int32_t* sums, int16_t* out, int count, bool mayUseAvx2) {
    convertSums<false>(sums, nullptr, out, count, mayUseAvx2);
}

void SoftClipTable::convertAndClear(int32_t* sums, int16_t* out, int count) {
    convertSums<true>(sums, sums, out, count, true);
}

template <bool Clear>
void SoftClipTable::convertSums(const int32_t* sums, int32_t* cleared, int16_t* out, int count, bool mayUseAvx2) {
#if OMBREL_CLIP_AVX2
    const bool avx2 = mayUseAvx2 && __builtin_cpu_supports("avx2");
#else
    (void)mayUseAvx2;
#endif
    int j = 0;
    while (j < count) {
        // Eight at a time as far as the filled entries reach (those of an
        // empty table reach no sum).
        if (filled_ > 0) {
            [[maybe_unused]] int32_t* clearFrom = Clear ? cleared + j : nullptr;
#if OMBREL_CLIP_AVX2
            if (avx2) {
                j += paired_ ? convertEightAtATime<Clear, true>(values_.get(), filled_, sums + j, clearFrom, out + j, count - j)
                             : convertEightAtATime<Clear, false>(values_.get(), filled_, sums + j, clearFrom, out + j, count - j);
            } else
#endif
#if OMBREL_CLIP_SSE2
            {
                j += paired_
                         ? convertEightAtATimeSse2<Clear, true>(values_.get(), filled_, sums + j, clearFrom, out + j, count - j)
                         : convertEightAtATimeSse2<Clear, false>(values_.get(), filled_, sums + j, clearFrom, out + j, count - j);
            }
#endif
        }
        // A group with a sum beyond the filled entries (which fills them),
        // or the last sums, one at a time.
        const int end = std::min(j + 8, count);
        for (; j < end; ++j) {
            out[j] = static_cast<int16_t>((*this)(sums[j]));
            if constexpr (Clear) {
                cleared[j] = 0;
            }
        }
    }
}

} // namespace ombrel
