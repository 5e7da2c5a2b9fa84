#include "mixer/SoftClipTable.h"

#include "mixer/SoftClip.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OMBREL_CLIP_SSE2 1
#endif
// Where the compiler can build a function for AVX2 alone, the machine's
// support is asked at run time.
#if OMBREL_CLIP_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define OMBREL_CLIP_AVX2 1
#endif

namespace ombrel {

namespace {

#if OMBREL_CLIP_AVX2
// Eight sums at a time: magnitude, range check and sign in vector lanes, the
// table read entry by entry (quicker here than the gather instruction).
// Returns the number of sums converted: it stops before a group with a sum
// beyond the filled entries.
__attribute__((target("avx2"))) int convertEightAtATime(const int16_t* values, uint32_t filled, int32_t* sums,
                                                        int count) {
    const __m256i lastFilled = _mm256_set1_epi32(static_cast<int32_t>(filled) - 1);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i* group = reinterpret_cast<__m256i*>(sums + j);
        const __m256i x = _mm256_loadu_si256(group);
        const __m256i magnitude = _mm256_abs_epi32(x);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(magnitude, lastFilled)) != 0) {
            break;
        }
        int32_t index[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(index), magnitude);
        const __m256i y = _mm256_setr_epi32(values[index[0]], values[index[1]], values[index[2]], values[index[3]],
                                            values[index[4]], values[index[5]], values[index[6]], values[index[7]]);
        // y with the sign of x (y is 0 where x is).
        _mm256_storeu_si256(group, _mm256_sign_epi32(y, x));
    }
    return j;
}
#endif

} // namespace

void SoftClipTable::allocate() {
    if (!values_) {
        values_.reset(new int16_t[static_cast<size_t>(kMaxTracks) * kLargestSumPerTrack + 1]);
    }
}

void SoftClipTable::prepare(int32_t trackCount) {
    if (trackCount == trackCount_) {
        return;
    }
    allocate();
    trackCount_ = trackCount;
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
        std::fill(values_.get() + x, values_.get() + next, static_cast<int16_t>(y));
        x = next;
        y = atNext;
    }
    filled_ = static_cast<uint32_t>(x);
    valueAtFilled_ = y;
}

void SoftClipTable::convert(int32_t* sums, int count, bool mayUseAvx2) {
    int j = 0;
    (void)mayUseAvx2;
#if OMBREL_CLIP_AVX2
    if (mayUseAvx2 && __builtin_cpu_supports("avx2")) {
        j = convertEightAtATime(values_.get(), filled_, sums, count);
    }
#endif
#if OMBREL_CLIP_SSE2
    // Four sums at a time: magnitude and sign in vector lanes, the four
    // table reads through memory. A group with a sum beyond the filled
    // entries goes the scalar way.
    const __m128i lastFilled = _mm_set1_epi32(static_cast<int32_t>(filled_) - 1);
    for (; j + 4 <= count; j += 4) {
        __m128i* group = reinterpret_cast<__m128i*>(sums + j);
        const __m128i x = _mm_loadu_si128(group);
        const __m128i sign = _mm_srai_epi32(x, 31);
        const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(magnitude, lastFilled)) != 0) {
            break;
        }
        int32_t index[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index), magnitude);
        // The four entries into the low halves of the lanes, then extended
        // with their sign.
        const int16_t* values = values_.get();
        __m128i y = _mm_cvtsi32_si128(static_cast<uint16_t>(values[index[0]]));
        y = _mm_insert_epi16(y, values[index[1]], 2);
        y = _mm_insert_epi16(y, values[index[2]], 4);
        y = _mm_insert_epi16(y, values[index[3]], 6);
        y = _mm_srai_epi32(_mm_slli_epi32(y, 16), 16);
        _mm_storeu_si128(group, _mm_sub_epi32(_mm_xor_si128(y, sign), sign));
    }
#endif
    for (; j < count; ++j) {
        sums[j] = (*this)(sums[j]);
    }
}

} // namespace ombrel
