// SPDX-License-Identifier: MIT
#include "mixer/MixControls.h"

#include <algorithm>
#include <array>

// Four frames a step with AVX2 where the machine has it (asked at run time),
// from compilers that build a function for AVX2 alone.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(OMBREL_SSE2_ONLY)
#include <immintrin.h>
#define OMBREL_CONTROLS_AVX2 1
#endif

namespace ombrel {

namespace {

// round(65536 * 10^(h / 40)) for h = -48..24 half decibels, worked out once
// in high precision (none lies near a half).
constexpr std::array<int32_t, MixControls::kMaxGainSteps - MixControls::kMinGainSteps + 1> kGainFactors = {
    4135,   4380,   4640,   4915,   5206,   5514,   5841,   6187,   6554,   6942,   7353,   7789,   8250,
    8739,   9257,   9806,   10387,  11002,  11654,  12345,  13076,  13851,  14672,  15541,  16462,  17437,
    18471,  19565,  20724,  21952,  23253,  24631,  26090,  27636,  29274,  31008,  32846,  34792,  36854,
    39037,  41350,  43801,  46396,  49145,  52057,  55142,  58409,  61870,  65536,  69419,  73533,  77890,
    82505,  87394,  92572,  98057,  103868, 110022, 116541, 123447, 130762, 138510, 146717, 155410, 164619,
    174373, 184706, 195650, 207243, 219523, 232531, 246309, 260904};
static_assert(kGainFactors[-MixControls::kMinGainSteps] == MixControls::kPlainGainFactor);

// floor(a / 200).
int64_t floorDiv200(int64_t a) {
    const int64_t q = a / 200;
    return a % 200 < 0 ? q - 1 : q;
}

} // namespace

int32_t MixControls::gainFactor(int32_t halfDecibels) {
    return kGainFactors[static_cast<size_t>(std::clamp(halfDecibels, kMinGainSteps, kMaxGainSteps) - kMinGainSteps)];
}

#if OMBREL_CONTROLS_AVX2

// Four frames a step, for sums within the reach of 32 tracks (2^20 each:
// larger ones, which no mix gives, go the scalar way). With the pairs
// swapped, x + swapped is m in both lanes of a frame and x - swapped is d in
// the left one and -d in the right one, so that both numerators are
// 100 (x + swapped) + s (x - swapped), each within 31 bits. floor(n / 200) is
// that of the magnitude a = n, or -n + 199 negated for n < 0, and
// floor(a / 200) = (a * ceil(2^38 / 200)) >> 38 for every a below 2^32 / 56
// (the excess of the factor, 56 / 200, times a stays below 2^38 / 200). The
// gain's product takes 64 bits; bits 16 to 47 of it are its floor over 65536.
__attribute__((target("avx2"))) int separateAndScaleFour(int32_t* sums, int frames, int32_t separation,
                                                         int32_t gainFactor) {
    const __m256i hundred = _mm256_set1_epi32(100);
    const __m256i s = _mm256_set1_epi32(separation);
    const __m256i reciprocal = _mm256_set1_epi32(static_cast<int32_t>(1374389535u));
    const __m256i f = _mm256_set1_epi32(gainFactor);
    const __m256i reach = _mm256_set1_epi32(1 << 20);
    const __m256i oddLanes = _mm256_set1_epi64x(int64_t{-1} << 32);
    int j = 0;
    for (; j + 4 <= frames; j += 4) {
        __m256i* at = reinterpret_cast<__m256i*>(sums + 2 * j);
        const __m256i x = _mm256_loadu_si256(at);
        if (!_mm256_testz_si256(_mm256_cmpgt_epi32(_mm256_abs_epi32(x), reach), _mm256_set1_epi32(-1))) {
            break;
        }
        const __m256i swapped = _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(hundred, _mm256_add_epi32(x, swapped)),
                                           _mm256_mullo_epi32(s, _mm256_sub_epi32(x, swapped)));
        const __m256i negative = _mm256_srai_epi32(n, 31);
        // n, or -n + 199 where n < 0.
        const __m256i a = _mm256_add_epi32(_mm256_sub_epi32(_mm256_xor_si256(n, negative), negative),
                                           _mm256_and_si256(negative, _mm256_set1_epi32(199)));
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, reciprocal), 38);
        const __m256i odd = _mm256_slli_epi64(_mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), reciprocal), 38), 32);
        const __m256i magnitude = _mm256_or_si256(even, odd);
        const __m256i q = _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
        const __m256i scaledEven = _mm256_srli_epi64(_mm256_mul_epi32(q, f), 16);
        const __m256i scaledOdd = _mm256_slli_epi64(_mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(q, 32), f), 16), 32);
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_andnot_si256(oddLanes, scaledEven), scaledOdd));
    }
    return j;
}

#endif

void separateAndScale(int32_t* sums, int frames, int32_t separation, int32_t gainFactor) {
    const int64_t s = separation;
    const int64_t f = gainFactor;
    int j = 0;
#if OMBREL_CONTROLS_AVX2
    if (__builtin_cpu_supports("avx2")) {
        j = separateAndScaleFour(sums, frames, separation, gainFactor);
    }
#endif
    for (; j < frames; ++j) {
        const int64_t l = sums[2 * j];
        const int64_t r = sums[2 * j + 1];
        const int64_t m = l + r;
        const int64_t d = l - r;
        // The arithmetic shift of a 64-bit product is its floor.
        sums[2 * j] = static_cast<int32_t>((floorDiv200(100 * m + s * d) * f) >> 16);
        sums[2 * j + 1] = static_cast<int32_t>((floorDiv200(100 * m - s * d) * f) >> 16);
    }
}

} // namespace ombrel
