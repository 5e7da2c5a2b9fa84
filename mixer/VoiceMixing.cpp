// SPDX-License-Identifier: MIT
#include "mixer/VoiceMixing.h"

#include "mixer/SampleElements.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OMBREL_MIX_SSE2 1
#endif
// The pairs of eight frames by one shuffle, with AVX2 where the machine has
// it (asked at run time), from compilers that build a function for AVX2
// alone. (The web build keeps the SSE2 loop: the same pairs by WebAssembly's
// byte swizzle, four frames a step, ran slower there.) OMBREL_SSE2_ONLY
// builds the SSE2 loops alone, the yardstick of the web build's speed.
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
#if OMBREL_MIX_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(OMBREL_SSE2_ONLY)
#include <immintrin.h>
#define OMBREL_MIX_AVX2 1
#endif

// Where the toolchain can pick a function's version when the program loads
// (GCC on ELF systems), the vector loop is also built for machines with
// AVX2: the same SSE2 operations, in the three-operand encoding that needs
// no register copies. Elsewhere (the Windows build) it is built once, and
// so it is in sanitizer builds, whose runtime is not ready yet when the
// loader runs the version resolver.
#if defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__) && !defined(OMBREL_SSE2_ONLY)
#define OMBREL_ALSO_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define OMBREL_ALSO_FOR_AVX2
#endif

namespace ombrel {

namespace {

constexpr int32_t kRampSamples = Voice::kRampSamples;
constexpr int32_t kCrossfadeSamples = Voice::kCrossfadeSamples;
[[maybe_unused]] constexpr int32_t kFullVolume = 64 * 256; // read on the SSE2 paths alone
constexpr int64_t kEndless = std::numeric_limits<int64_t>::max();

// The first frame whose element is `element` or beyond.
int64_t firstFrameReaching(int32_t stereoSide, int64_t element) {
    switch (stereoSide) {
    case 1:
        return (element + 1) >> 1;
    case 2:
        return element >> 1;
    default:
        return element;
    }
}

// Whether the sample gives a value at its position. When it does not (no
// data, unknown bits, a position before the start or past the end) it is
// silent and stays as it is, ramp included, until it is started again.
bool isPlayable(const VoiceSample& s) {
    return s.playable();
}

// The position at which the loop wraps, for a looping sample, or at which
// the sample runs off its end: the first whose element reaches the loop end
// or the end.
int64_t boundaryOf(const VoiceSample& s) {
    int64_t limit = s.length;
    if (s.loopLength > 1) {
        limit = std::min(limit, static_cast<int64_t>(s.loopStart) + s.loopLength);
    }
    return firstFrameReaching(s.stereoSide, limit) * 4096;
}

// a / b for a >= 0 and b > 0: a 32-bit division where both fit, which is
// the usual case and several times quicker than a 64-bit one.
int64_t quotient(int64_t a, int64_t b) {
    constexpr uint64_t k32 = std::numeric_limits<uint32_t>::max();
    if (static_cast<uint64_t>(a) <= k32 && static_cast<uint64_t>(b) <= k32) {
        return static_cast<uint32_t>(a) / static_cast<uint32_t>(b);
    }
    return a / b;
}

// a % b for a >= 0 and b > 0, the same way.
int64_t remainder(int64_t a, int64_t b) {
    return a - quotient(a, b) * b;
}

// The frames a playable sample plays from its position before its loop
// wraps (on the last of them) or before it runs off its end.
struct Stretch {
    int64_t frames;
    bool wraps;
};

Stretch playableStretch(const VoiceSample& s) {
    const bool looping = s.loopLength > 1;
    const int64_t boundary = boundaryOf(s);
    if (s.position >= boundary) {
        return {1, looping}; // past the loop end but inside the sample: wraps at once
    }
    if (s.step == 0) {
        return {kEndless, false};
    }
    const int64_t distance = boundary - s.position + s.step - 1;
    if (s.step > 0) {
        return {quotient(distance, s.step), looping};
    }
    return {distance / s.step, looping};
}

// The same for a run of at most `frames` frames, without the division when
// the run ends before the boundary (the usual case).
Stretch stretchWithin(const VoiceSample& s, int64_t frames) {
    if (s.position + frames * s.step < boundaryOf(s)) {
        return {frames, false};
    }
    return playableStretch(s);
}

int64_t loopStartPosition(const VoiceSample& s) {
    return static_cast<int64_t>(s.loopStart) * (s.stereoSide == 0 ? 4096 : 2048);
}

#if OMBREL_MIX_SSE2

// x / 90, truncated towards 0, for |x| < 2^22 in every lane: the magnitude
// times ceil(2^32 / 90) = 47721859, whose excess over 2^32 / 90 (14 / 90)
// times any such magnitude stays below 2^32 / 90, so the top 32 bits of the
// product are the quotient; then x's sign.
inline __m128i dividedByNinety(__m128i x) {
    static_assert(kCrossfadeSamples == 90 && kRampSamples == 90);
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
    const __m128i reciprocal = _mm_set1_epi32(47721859);
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(magnitude, reciprocal), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(magnitude, 32), reciprocal);
    const __m128i quotient = _mm_or_si128(even, _mm_and_si128(odd, _mm_set1_epi64x(int64_t{-1} << 32)));
    return _mm_sub_epi32(_mm_xor_si128(quotient, sign), sign);
}

#endif

// Moves a running ramp on by `frames` steps (at most the steps it has left)
// and, when asked, gives the volume each of those frames uses: the first the
// volume before the ramp moves, each later one the volume the step before
// set (`volumes` has room for three values more, which it may overwrite).
void stepRamp(VoiceSample& s, int frames, int32_t* volumes) {
    const int32_t start = s.rampStartVolume;
    const int32_t distance = s.targetVolume - start;
    int32_t count = s.rampCount;
    if (volumes != nullptr) {
        volumes[0] = s.volume;
        // start + distance * c / 90 for c = count, count + 1, ...: the
        // quotient and remainder of |distance| * c step on by those of
        // |distance| (the division truncates towards 0: the sign comes last).
        const int32_t magnitude = distance < 0 ? -distance : distance;
#if OMBREL_MIX_SSE2
        if (frames > 1 && magnitude >= 0 && magnitude <= kFullVolume && count >= 0) {
            // Four a step: |distance| * c fits 22 bits, both factors 16.
            const __m128i startLanes = _mm_set1_epi32(start);
            const __m128i negative = _mm_set1_epi32(distance < 0 ? -1 : 0);
            const __m128i magnitudeLanes = _mm_set1_epi32(magnitude);
            __m128i c = _mm_setr_epi32(count, count + 1, count + 2, count + 3);
            for (int j = 1; j < frames; j += 4) {
                const __m128i q = dividedByNinety(_mm_madd_epi16(c, magnitudeLanes));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(volumes + j),
                                 _mm_add_epi32(startLanes, _mm_sub_epi32(_mm_xor_si128(q, negative), negative)));
                c = _mm_add_epi32(c, _mm_set1_epi32(4));
            }
        } else
#endif
        if (frames > 1) {
            const int32_t sign = distance < 0 ? -1 : 1;
            const int32_t quotientStep = magnitude / kRampSamples;
            const int32_t remainderStep = magnitude % kRampSamples;
            int32_t quotient = magnitude * count / kRampSamples;
            int32_t remainder = magnitude * count % kRampSamples;
            for (int j = 1; j < frames; ++j) {
                volumes[j] = start + sign * quotient;
                quotient += quotientStep;
                remainder += remainderStep;
                if (remainder >= kRampSamples) {
                    remainder -= kRampSamples;
                    ++quotient;
                }
            }
        }
    }
    count += frames;
    if (count == kRampSamples) {
        s.volume = s.targetVolume;
        s.rampState = 0;
        s.rampCount = 0;
    } else {
        s.volume = start + distance * (count - 1) / kRampSamples;
        s.rampCount = count;
    }
}

// ---------------------------------------------------------------------------
// Inner loops: one segment of frames without loop, end or ramp tests.

template <int Side>
int64_t elementOf(int64_t frame) {
    if constexpr (Side == 1) {
        return 2 * frame;
    } else if constexpr (Side == 2) {
        return 2 * frame + 1;
    } else {
        return frame;
    }
}

// Linear interpolation between the element of the position and the next
// one of the same side.
template <int Bits, int Side>
int32_t interpolate(const uint8_t* data, int64_t position) {
    constexpr int kPartner = Side == 0 ? 1 : 2;
    const int64_t e = elementOf<Side>(position >> 12);
    const int32_t a = readElement<Bits>(data, e);
    const int32_t b = readElement<Bits>(data, e + kPartner);
    return a + (((b - a) * static_cast<int32_t>(position & 4095)) >> 12);
}

struct SteadyVolume {
    int32_t volume;
    int32_t operator[](int) const { return volume; }
    SteadyVolume from(int) const { return *this; }
};

struct RampVolumes {
    const int32_t* volumes;
    int32_t operator[](int j) const { return volumes[j]; }
    RampVolumes from(int j) const { return {volumes + j}; }
};

// The lowest and the highest value a voice gave (0 included: it is neutral
// for the peaks worked out from them).
struct ValueRange {
    int32_t low = 0;
    int32_t high = 0;
};

// Adds the weighted values to interleaved sums; Measures: also widens the
// range to take in every value.
template <bool Measures>
struct MixIntoSums {
    static constexpr bool kMeasures = Measures;
    int32_t* sums;
    int32_t leftGain;
    int32_t rightGain;
    ValueRange* range = nullptr;
    void operator()(int j, int32_t value) const {
        if constexpr (Measures) {
            range->low = std::min(range->low, value);
            range->high = std::max(range->high, value);
        }
        sums[2 * j] += (leftGain * value) >> 8;
        sums[2 * j + 1] += (rightGain * value) >> 8;
    }
    void silence(int, int) const {}
    MixIntoSums from(int j) const { return {sums + 2 * j, leftGain, rightGain, range}; }
};
using MixInto = MixIntoSums<false>;
using MeasuredMixInto = MixIntoSums<true>;

// Stores the values, for a cross-fade to combine.
struct StoreInto {
    static constexpr bool kMeasures = false;
    int32_t* values;
    void operator()(int j, int32_t value) const { values[j] = value; }
    void silence(int first, int end) const { std::fill(values + first, values + end, 0); }
    StoreInto from(int j) const { return {values + j}; }
};

// The pan gains a sink weights values with (256: the value itself).
template <bool Measures>
int32_t leftGainOf(const MixIntoSums<Measures>& sink) {
    return sink.leftGain;
}
template <bool Measures>
int32_t rightGainOf(const MixIntoSums<Measures>& sink) {
    return sink.rightGain;
}
inline int32_t leftGainOf(const StoreInto&) { return 256; }
inline int32_t rightGainOf(const StoreInto&) { return 256; }
// Where a sink writes: the sums of a MixInto (two a frame), the values of a
// StoreInto (one a frame).
template <bool Measures>
int32_t* targetOf(const MixIntoSums<Measures>& sink) {
    return sink.sums;
}
inline int32_t* targetOf(const StoreInto& sink) { return sink.values; }

template <int Bits, int Side, class Volume, class Sink>
int64_t playSegment(const uint8_t* data, int64_t position, int32_t step, int frames, Volume volume, Sink sink) {
    for (int j = 0; j < frames; ++j) {
        const int32_t v = interpolate<Bits, Side>(data, position);
        sink(j, (volume[j] * v) >> 14);
        position += step;
    }
    return position;
}

#if OMBREL_MIX_SSE2

// The steady segment of mono data mixed (or, into a StoreInto, its values
// stored) four frames at a time. The scalar loop's arithmetic, lane by lane:
//   a + (((b - a) * f) >> 12) == (a * (4096 - f) + b * f) >> 12 for whole a,
//   which is one multiply-add of the pair (a, b) with the pair (4096 - f, f);
//   (volume * v) >> 14 and (gain * out) >> 8 are multiply-adds of a value
//   and a factor that both fit 16 bits, with the other half of the pair 0.
// Positions within the segment are kept relative to the element of its
// first frame, which the caller guarantees fits 31 bits.
enum class VolumeKind { Full, Steady, Ramp };
// A gain of 256 passes the value through: (256 * out) >> 8 is out.
enum class GainKind { Any, LeftFull, RightFull, BothFull };

// The lowest and the highest of the values of groups (which fit 16 bits), in
// 16-bit lanes, for a sink that measures.
struct LanesRange {
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();

    void take(__m128i values) {
        const __m128i narrowed = _mm_packs_epi32(values, values);
        low = _mm_min_epi16(low, narrowed);
        high = _mm_max_epi16(high, narrowed);
    }
    void into(ValueRange& range) const {
        // Halves folded onto each other down to one lane.
        __m128i l = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
        __m128i h = _mm_max_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
        l = _mm_min_epi16(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
        h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
        l = _mm_min_epi16(l, _mm_srli_epi32(l, 16));
        h = _mm_max_epi16(h, _mm_srli_epi32(h, 16));
        range.low = std::min<int32_t>(range.low, static_cast<int16_t>(_mm_cvtsi128_si32(l)));
        range.high = std::max<int32_t>(range.high, static_cast<int16_t>(_mm_cvtsi128_si32(h)));
    }
};

template <int Bits, VolumeKind Kind, GainKind Gains, class Volume, class Sink>
OMBREL_ALSO_FOR_AVX2 int64_t mixMono(const uint8_t* data, int64_t position, int32_t step, int frames, Volume volume, Sink sink) {
    constexpr int kElementBytes = Bits / 8;
    constexpr bool kStore = std::is_same_v<Sink, StoreInto>;
    const uint8_t* base = data + (position >> 12) * kElementBytes;
    const uint32_t start = static_cast<uint32_t>(position & 4095);
    const uint32_t stride = static_cast<uint32_t>(step);

    // The fractions of the four frames, times 16, in 16-bit lanes (twice
    // each, one per element of the pair): adding 16-bit lanes then wraps
    // them exactly as the fraction of the position wraps.
    auto scaled = [](uint32_t r) { return static_cast<int16_t>((r & 4095) << 4); };
    __m128i fractions = _mm_setr_epi16(scaled(start), scaled(start), scaled(start + stride), scaled(start + stride),
                                       scaled(start + 2 * stride), scaled(start + 2 * stride),
                                       scaled(start + 3 * stride), scaled(start + 3 * stride));
    const __m128i fourSteps = _mm_set1_epi16(scaled(4 * stride));
    // (4096 - f, f) from (f, f): ~f + 4097 is 4096 - f.
    const __m128i flipFirst = _mm_setr_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i addFirst = _mm_setr_epi16(4097, 0, 4097, 0, 4097, 0, 4097, 0);
    const __m128i volumeFactor = _mm_set1_epi32(volume[0]);
    const __m128i gainFactors =
        _mm_setr_epi32(leftGainOf(sink), rightGainOf(sink), leftGainOf(sink), rightGainOf(sink));
    const __m128i leftFactor = _mm_set1_epi32(leftGainOf(sink));
    const __m128i rightFactor = _mm_set1_epi32(rightGainOf(sink));

    [[maybe_unused]] LanesRange measured;
    int j = 0;
    uint32_t r = start;
    for (; j + 4 <= frames; j += 4) {
        const uint32_t i0 = r >> 12;
        const uint32_t i1 = (r + stride) >> 12;
        const uint32_t i2 = (r + 2 * stride) >> 12;
        const uint32_t i3 = (r + 3 * stride) >> 12;
        // The four (a, b) pairs as 16-bit lanes.
        __m128i pairs;
#if defined(__wasm_simd128__)
        // Straight into the lanes.
        if constexpr (Bits == 8) {
            v128_t bytes = wasm_v128_load16_lane(base + i0, wasm_i64x2_const(0, 0), 0);
            bytes = wasm_v128_load16_lane(base + i1, bytes, 1);
            bytes = wasm_v128_load16_lane(base + i2, bytes, 2);
            bytes = wasm_v128_load16_lane(base + i3, bytes, 3);
            pairs = _mm_unpacklo_epi8(_mm_setzero_si128(), static_cast<__m128i>(bytes));
        } else {
            v128_t words = wasm_v128_load32_lane(base + 2 * i0, wasm_i64x2_const(0, 0), 0);
            words = wasm_v128_load32_lane(base + 2 * i1, words, 1);
            words = wasm_v128_load32_lane(base + 2 * i2, words, 2);
            pairs = static_cast<__m128i>(wasm_v128_load32_lane(base + 2 * i3, words, 3));
        }
#else
        if constexpr (Bits == 8) {
            uint16_t p0, p1, p2, p3;
            std::memcpy(&p0, base + i0, 2);
            std::memcpy(&p1, base + i1, 2);
            std::memcpy(&p2, base + i2, 2);
            std::memcpy(&p3, base + i3, 2);
            __m128i bytes = _mm_cvtsi32_si128(p0);
            bytes = _mm_insert_epi16(bytes, p1, 1);
            bytes = _mm_insert_epi16(bytes, p2, 2);
            bytes = _mm_insert_epi16(bytes, p3, 3);
            // Each byte into the high half of its lane: the value times 256.
            pairs = _mm_unpacklo_epi8(_mm_setzero_si128(), bytes);
        } else {
            int32_t p0, p1, p2, p3;
            std::memcpy(&p0, base + 2 * i0, 4);
            std::memcpy(&p1, base + 2 * i1, 4);
            std::memcpy(&p2, base + 2 * i2, 4);
            std::memcpy(&p3, base + 2 * i3, 4);
            pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(p0), _mm_cvtsi32_si128(p1)),
                                       _mm_unpacklo_epi32(_mm_cvtsi32_si128(p2), _mm_cvtsi32_si128(p3)));
        }
#endif
        const __m128i f = _mm_srli_epi16(fractions, 4);
        const __m128i weights = _mm_add_epi16(_mm_xor_si128(f, flipFirst), addFirst);
        const __m128i value = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 12);
        // At full volume (16384 * v) >> 14 is v itself.
        __m128i out = value;
        if constexpr (Kind == VolumeKind::Steady) {
            out = _mm_srai_epi32(_mm_madd_epi16(value, volumeFactor), 14);
        } else if constexpr (Kind == VolumeKind::Ramp) {
            const __m128i volumes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(volume.volumes + j));
            out = _mm_srai_epi32(_mm_madd_epi16(value, volumes), 14);
        }

        if constexpr (Sink::kMeasures) {
            measured.take(out);
        }
        if constexpr (kStore) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.values + j), out);
            fractions = _mm_add_epi16(fractions, fourSteps);
            r += 4 * stride;
            continue;
        }
        // The left and right terms of frames 0, 1 and of frames 2, 3.
        __m128i first;
        __m128i second;
        if constexpr (Gains == GainKind::Any) {
            first = _mm_srai_epi32(_mm_madd_epi16(_mm_shuffle_epi32(out, _MM_SHUFFLE(1, 1, 0, 0)), gainFactors), 8);
            second = _mm_srai_epi32(_mm_madd_epi16(_mm_shuffle_epi32(out, _MM_SHUFFLE(3, 3, 2, 2)), gainFactors), 8);
        } else {
            const __m128i left =
                Gains == GainKind::RightFull ? _mm_srai_epi32(_mm_madd_epi16(out, leftFactor), 8) : out;
            const __m128i right =
                Gains == GainKind::LeftFull ? _mm_srai_epi32(_mm_madd_epi16(out, rightFactor), 8) : out;
            first = _mm_unpacklo_epi32(left, right);
            second = _mm_unpackhi_epi32(left, right);
        }
        __m128i* target = reinterpret_cast<__m128i*>(targetOf(sink) + 2 * j);
        _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), first));
        _mm_storeu_si128(target + 1, _mm_add_epi32(_mm_loadu_si128(target + 1), second));
        fractions = _mm_add_epi16(fractions, fourSteps);
        r += 4 * stride;
    }
    position = (position & ~static_cast<int64_t>(4095)) + r;
    if constexpr (Sink::kMeasures) {
        measured.into(*sink.range);
    }
    return playSegment<Bits, 0>(data, position, step, frames - j, volume.from(j), sink.from(j));
}

// ---------------------------------------------------------------------------
// The pairs by shuffles: where the step is short enough, the pairs of a few
// consecutive frames lie within 16 bytes from the element of the first of
// them, and one load and one byte shuffle give them all. The position of
// each frame relative to that element's start, in a 16-bit lane (twice: one
// lane for a, one for b), gives both the byte indices of its pair and its
// interpolation weights.
//
// The largest step for which the pairs of frames 0, 1, 4 and 5 of a group
// (the frames of one 128-bit lane below) lie within 16 bytes from the
// element of frame 0: for 8-bit data the b of frame 5 at byte 15 at most,
// for 16-bit data at bytes 14 and 15 at most; the relative positions then
// also fit 16 bits.
template <int Bits>
[[maybe_unused]] constexpr int32_t kMaxGroupStep = Bits == 8 ? (15 * 4096 - 4096) / 5 : (7 * 4096 - 4096) / 5;

// The 16-byte loads of a group stay within the sample's data and the 8 bytes
// the loader adds after it: the last element at which one may start.
template <int Bits>
int64_t lastLoadElement(const VoiceSample& s) {
    return s.length - 8 / (Bits / 8);
}

#if OMBREL_MIX_AVX2

// The running lowest and highest of a measuring loop, lane by lane, in
// place: written as intrinsics GCC keeps each result in a second register
// and copies it back every group.
__attribute__((target("avx2"), always_inline)) inline void widenLanes32(__m256i& low, __m256i& high, __m256i values) {
    __asm__("vpminsd {%2, %0, %0|%0, %0, %2}\n\tvpmaxsd {%2, %1, %1|%1, %1, %2}"
            : "+x"(low), "+x"(high)
            : "x"(values));
}
__attribute__((target("avx2"), always_inline)) inline void widenLanes16(__m256i& low, __m256i& high, __m256i values) {
    __asm__("vpminsw {%2, %0, %0|%0, %0, %2}\n\tvpmaxsw {%2, %1, %1|%1, %1, %2}"
            : "+x"(low), "+x"(high)
            : "x"(values));
}

// Eight frames a step with AVX2. Lane 0 of the 256-bit registers holds
// frames 0, 1, 4 and 5 of the group, read from 16 bytes loaded at the
// element of frame 0; lane 1 frames 2, 3, 6 and 7, from 16 bytes at the
// element of frame 2: interleaving the left and right terms lane by lane then
// gives the sums of frames 0-3 and of frames 4-7 in their order.
struct EightFrames {
    __m256i offsets;     // the frames' positions from their lane's first
    __m256i spread;      // the fraction of frame 0 into lane 0, of frame 2 into lane 1
    __m256i pairLanes;   // the byte indices of a and b at relative element 0
    __m256i flipFirst;   // (4096 - f, f) from (f, f) as ~f + 4097
    __m256i addFirst;
    __m256i fractionBits;
    __m256i volumeFactor;
    __m256i leftFactor;
    __m256i rightFactor;
    __m256i order; // frames 0, 1, 4, 5, 2, 3, 6, 7 from frames in order, and back

    template <int Bits>
    __attribute__((target("avx2"))) static EightFrames make(uint32_t stride, int32_t volume, int32_t leftGain,
                                                            int32_t rightGain) {
        auto lane16 = [](uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); };
        const int16_t s1 = lane16(stride);
        const int16_t s4 = lane16(4 * stride);
        const int16_t s5 = lane16(5 * stride);
        return {
            .offsets = _mm256_setr_epi16(0, 0, s1, s1, s4, s4, s5, s5, 0, 0, s1, s1, s4, s4, s5, s5),
            .spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2,
                                       3, 2, 3, 2, 3),
            // 8-bit values go into the high byte (the value times 256), the
            // low one is zeroed.
            .pairLanes = Bits == 8 ? _mm256_set1_epi32(0x0180'0080) : _mm256_set1_epi32(0x0302'0100),
            .flipFirst = _mm256_set1_epi32(0x0000'FFFF),
            .addFirst = _mm256_set1_epi32(4097),
            .fractionBits = _mm256_set1_epi16(4095),
            .volumeFactor = _mm256_set1_epi32(volume),
            .leftFactor = _mm256_set1_epi32(leftGain),
            .rightFactor = _mm256_set1_epi32(rightGain),
            .order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7),
        };
    }
};

// The values of one group at the relative position r (r2 = r + 2 steps)
// from `base`, in the lanes' order; a ramp's volumes of the group's frames
// in `volumes`, in the frames' order.
template <int Bits, VolumeKind Kind>
__attribute__((target("avx2"), always_inline)) inline __m256i valuesOfEight(const EightFrames& c, const uint8_t* base,
                                                                            uint32_t r, uint32_t r2,
                                                                            __m256i volumes) {
    constexpr int kElementBytes = Bits / 8;
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + kElementBytes * (r >> 12)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + kElementBytes * (r2 >> 12))), 1);
    const __m256i fraction =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>((r & 4095) | ((r2 & 4095) << 16))), c.spread);
    const __m256i relative = _mm256_add_epi16(fraction, c.offsets);
    const __m256i element = _mm256_srli_epi16(relative, 12);
    const __m256i index =
        Bits == 8 ? _mm256_add_epi16(_mm256_slli_epi16(element, 8), c.pairLanes)
                  : _mm256_add_epi16(_mm256_mullo_epi16(element, _mm256_set1_epi16(0x0202)), c.pairLanes);
    const __m256i pairs = _mm256_shuffle_epi8(bytes, index);
    const __m256i f = _mm256_and_si256(relative, c.fractionBits);
    const __m256i weights = _mm256_add_epi16(_mm256_xor_si256(f, c.flipFirst), c.addFirst);
    const __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), 12);
    if constexpr (Kind == VolumeKind::Steady) {
        return _mm256_srai_epi32(_mm256_madd_epi16(value, c.volumeFactor), 14);
    } else if constexpr (Kind == VolumeKind::Ramp) {
        const __m256i ramp = _mm256_permutevar8x32_epi32(volumes, c.order);
        return _mm256_srai_epi32(_mm256_madd_epi16(value, ramp), 14);
    } else {
        (void)volumes;
        return value;
    }
}

// The left and right terms of a group's values, each in the lanes' order.
template <GainKind Gains>
__attribute__((target("avx2"), always_inline)) inline void weighOfEight(const EightFrames& c, __m256i out,
                                                                        __m256i& left, __m256i& right) {
    left = Gains == GainKind::BothFull || Gains == GainKind::LeftFull
               ? out
               : _mm256_srai_epi32(_mm256_madd_epi16(out, c.leftFactor), 8);
    right = Gains == GainKind::BothFull || Gains == GainKind::RightFull
                ? out
                : _mm256_srai_epi32(_mm256_madd_epi16(out, c.rightFactor), 8);
}

// Adds a group's left and right terms to the interleaved sums of its frames.
__attribute__((target("avx2"), always_inline)) inline void addOfEight(int32_t* target, __m256i left, __m256i right) {
    __m256i* sums = reinterpret_cast<__m256i*>(target);
    _mm256_storeu_si256(sums, _mm256_add_epi32(_mm256_loadu_si256(sums), _mm256_unpacklo_epi32(left, right)));
    _mm256_storeu_si256(sums + 1, _mm256_add_epi32(_mm256_loadu_si256(sums + 1), _mm256_unpackhi_epi32(left, right)));
}

// One group: added to the interleaved sums at `target`, or stored there as
// values in the frames' order (Store).
template <int Bits, VolumeKind Kind, GainKind Gains, bool Store>
__attribute__((target("avx2"), always_inline)) inline __m256i mixGroupOfEight(const EightFrames& c,
                                                                              const uint8_t* base, uint32_t r,
                                                                              uint32_t r2, const int32_t* volumes,
                                                                              int32_t* target) {
    const __m256i ramp = Kind == VolumeKind::Ramp ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(volumes))
                                                  : _mm256_setzero_si256();
    const __m256i out = valuesOfEight<Bits, Kind>(c, base, r, r2, ramp);
    if constexpr (Store) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm256_permutevar8x32_epi32(out, c.order));
    } else {
        __m256i left;
        __m256i right;
        weighOfEight<Gains>(c, out, left, right);
        addOfEight(target, left, right);
    }
    return out;
}

// The same for the first `own` frames (1..7) of the group alone, through
// masks: no other sum is read or written.
__attribute__((target("avx2"), always_inline)) inline void addPartOfEight(int32_t* target, __m256i left, __m256i right,
                                                                          int own) {
    // Two sums a frame: frames 0-3, then 4-7.
    const __m256i counting = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i ownSums = _mm256_set1_epi32(2 * own);
    const __m256i first = _mm256_cmpgt_epi32(ownSums, counting);
    const __m256i second = _mm256_cmpgt_epi32(ownSums, _mm256_add_epi32(counting, _mm256_set1_epi32(8)));
    _mm256_maskstore_epi32(target, first,
                           _mm256_add_epi32(_mm256_maskload_epi32(target, first), _mm256_unpacklo_epi32(left, right)));
    _mm256_maskstore_epi32(target + 8, second,
                           _mm256_add_epi32(_mm256_maskload_epi32(target + 8, second), _mm256_unpackhi_epi32(left, right)));
}

// The same for a last group of `own` frames (1..7): the group is worked out
// whole, but only its own frames' volumes are read and its own frames' sums
// (or values) read and written, through masks.
template <int Bits, VolumeKind Kind, GainKind Gains, bool Store>
__attribute__((target("avx2"), always_inline)) inline __m256i mixPartOfEight(const EightFrames& c, const uint8_t* base,
                                                                             uint32_t r, uint32_t r2,
                                                                             const int32_t* volumes, int32_t* target,
                                                                             int own) {
    const __m256i counting = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i ownFrames = _mm256_cmpgt_epi32(_mm256_set1_epi32(own), counting);
    const __m256i ramp = Kind == VolumeKind::Ramp ? _mm256_maskload_epi32(volumes, ownFrames) : _mm256_setzero_si256();
    const __m256i out = valuesOfEight<Bits, Kind>(c, base, r, r2, ramp);
    if constexpr (Store) {
        _mm256_maskstore_epi32(target, ownFrames, _mm256_permutevar8x32_epi32(out, c.order));
    } else {
        __m256i left;
        __m256i right;
        weighOfEight<Gains>(c, out, left, right);
        addPartOfEight(target, left, right, own);
    }
    return out;
}

// The volumes of a ramp from frame j on (none for a steady volume).
inline const int32_t* rampVolumesFrom(const SteadyVolume&, int) {
    return nullptr;
}
inline const int32_t* rampVolumesFrom(const RampVolumes& volume, int j) {
    return volume.volumes + j;
}

// How many whole groups from the relative position r on have their loads
// within the limit (the last relative element a load may start at), up to
// `most`: those before the first whose loads start beyond it, at
// (limit + 1) * 4096 - 2 * stride.
__attribute__((always_inline)) inline int groupsReachedFrom(uint32_t r, uint32_t stride, uint32_t limit, int most) {
    const int64_t beyond = (static_cast<int64_t>(limit) + 1) * 4096 - 2 * static_cast<int64_t>(stride);
    if (beyond <= r) {
        return 0;
    }
    const int64_t groupStride = 8 * static_cast<int64_t>(stride);
    if (most <= 0 || r + groupStride * (most - 1) < beyond) {
        return std::max(most, 0); // mostly they all do: no division
    }
    return static_cast<int>(std::min<int64_t>(most, (beyond - r + groupStride - 1) / groupStride));
}

// Returns the frames mixed (as far as the loads reach) and moves the
// position past them. A last group of fewer than eight frames is worked
// out whole, its own frames alone read and written (mixPartOfEight).
template <int Bits, VolumeKind Kind, GainKind Gains, class Volume, class Sink>
__attribute__((target("avx2"))) int mixMonoEight(const uint8_t* data, int64_t& position, int32_t step, int frames,
                                                 Volume volume, Sink sink, int64_t lastLoad) {
    constexpr bool kStore = std::is_same_v<Sink, StoreInto>;
    constexpr int kPerFrame = kStore ? 1 : 2;
    const int64_t first = position >> 12;
    if (lastLoad < first) {
        return 0;
    }
    const uint32_t limit = static_cast<uint32_t>(std::min<int64_t>(lastLoad - first, INT32_MAX));
    const uint8_t* base = data + first * (Bits / 8);
    uint32_t r = static_cast<uint32_t>(position & 4095);
    const uint32_t stride = static_cast<uint32_t>(step);
    const EightFrames c = EightFrames::make<Bits>(stride, volume[0], leftGainOf(sink), rightGainOf(sink));

    // For a sink that measures: the lowest and highest values, lane by lane.
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    int j = 0;
    for (; j + 8 <= frames; j += 8) {
        const uint32_t r2 = r + 2 * stride;
        if ((r2 >> 12) > limit) {
            break;
        }
        const __m256i out = mixGroupOfEight<Bits, Kind, Gains, kStore>(c, base, r, r2, rampVolumesFrom(volume, j),
                                                                       targetOf(sink) + kPerFrame * j);
        if constexpr (Sink::kMeasures) {
            widenLanes32(low, high, out);
        }
        r += 8 * stride;
    }
    const int rest = frames - j;
    if (rest > 0 && rest < 8 && ((r + 2 * stride) >> 12) <= limit) {
        const __m256i out = mixPartOfEight<Bits, Kind, Gains, kStore>(c, base, r, r + 2 * stride,
                                                                      rampVolumesFrom(volume, j),
                                                                      targetOf(sink) + kPerFrame * j, rest);
        if constexpr (Sink::kMeasures) {
            // Only the group's own frames (in the lanes' order) count.
            const __m256i own = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), c.order);
            low = _mm256_min_epi32(low, _mm256_and_si256(out, own));
            high = _mm256_max_epi32(high, _mm256_and_si256(out, own));
        }
        r += static_cast<uint32_t>(rest) * stride;
        j = frames;
    }
    position = (position & ~static_cast<int64_t>(4095)) + r;
    if constexpr (Sink::kMeasures) {
        // Halves folded onto each other down to one lane.
        __m128i l = _mm_min_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
        __m128i h = _mm_max_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
        l = _mm_min_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
        h = _mm_max_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
        l = _mm_min_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
        h = _mm_max_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
        sink.range->low = std::min(sink.range->low, _mm_cvtsi128_si32(l));
        sink.range->high = std::max(sink.range->high, _mm_cvtsi128_si32(h));
    }
    return j;
}

bool machineHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

// One voice of a pair: the eight-frame loop's constants for it and where it
// stands, relative to the element of its first frame.
struct PairedVoice {
    EightFrames c;
    const uint8_t* base;
    uint32_t r;
    uint32_t stride;
    uint32_t limit; // the last relative element a load may start at

    template <int Bits>
    __attribute__((target("avx2"), always_inline)) static bool make(const Voice& voice, PairedVoice& paired) {
        const VoiceSample& s = voice.currentSample;
        const int64_t first = s.position >> 12;
        const int64_t lastLoad = lastLoadElement<Bits>(s);
        if (lastLoad < first) {
            return false;
        }
        paired.limit = static_cast<uint32_t>(std::min<int64_t>(lastLoad - first, INT32_MAX));
        paired.base = s.data + first * (Bits / 8);
        paired.r = static_cast<uint32_t>(s.position & 4095);
        paired.stride = static_cast<uint32_t>(s.step);
        paired.c = EightFrames::make<Bits>(paired.stride, s.volume, voice.leftGain, voice.rightGain);
        return true;
    }
    __attribute__((target("avx2"), always_inline)) bool reaches(uint32_t at) const {
        return ((at + 2 * stride) >> 12) <= limit;
    }
    __attribute__((target("avx2"), always_inline)) int groupsReached(int most) const {
        return groupsReachedFrom(r, stride, limit, most);
    }
    template <int Bits, VolumeKind Kind, GainKind Gains>
    __attribute__((target("avx2"), always_inline)) __m256i terms(__m256i& left, __m256i& right) const {
        const __m256i values = valuesOfEight<Bits, Kind>(c, base, r, r + 2 * stride, _mm256_setzero_si256());
        weighOfEight<Gains>(c, values, left, right);
        return values;
    }
};

// The lowest and the highest values of the two voices of a pair, lane by
// lane, in 16-bit lanes (the values fit 16 bits: see pairShape): one pack of
// both voices' values a group, then one min and one max for both. Within
// each 128-bit half the first four lanes are the first voice's, the next
// four the other's.
struct PairRange {
    __m256i low;
    __m256i high;

    __attribute__((target("avx2"), always_inline)) PairRange()
        : low(_mm256_setzero_si256()), high(_mm256_setzero_si256()) {}

    __attribute__((target("avx2"), always_inline)) void take(__m256i one, __m256i other) {
        widenLanes16(low, high, _mm256_packs_epi32(one, other));
    }
    // Widens the voices' ranges to take in the lanes'.
    __attribute__((target("avx2"))) void into(ValueRange& one, ValueRange& other) const {
        // Halves folded onto each other down to one lane a voice: lane 0 is
        // the first voice's, lane 4 the other's (a shift brings in zeros,
        // neutral for both: low is at most 0 and high at least 0).
        __m128i l = _mm_min_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
        __m128i h = _mm_max_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
        l = _mm_min_epi16(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
        h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
        l = _mm_min_epi16(l, _mm_srli_epi32(l, 16));
        h = _mm_max_epi16(h, _mm_srli_epi32(h, 16));
        one.low = std::min<int32_t>(one.low, static_cast<int16_t>(_mm_extract_epi16(l, 0)));
        one.high = std::max<int32_t>(one.high, static_cast<int16_t>(_mm_extract_epi16(h, 0)));
        other.low = std::min<int32_t>(other.low, static_cast<int16_t>(_mm_extract_epi16(l, 4)));
        other.high = std::max<int32_t>(other.high, static_cast<int16_t>(_mm_extract_epi16(h, 4)));
    }
};

// Two voices of one shape (see pairShape), each a steady segment over the
// frames, mixed in one pass over the sums: their terms are added together
// before they go to the sums. Returns the frames mixed (as far as both
// voices' loads reach) and moves both positions past them. Measures: also
// widens ranges[0] and ranges[1] to take in the values of `one` and of
// `other` over those frames.
template <int Bits, VolumeKind Kind, GainKind Gains, bool Measures>
__attribute__((target("avx2"))) int mixPairEight(Voice& one, Voice& other, int32_t* sums, int frames,
                                                 [[maybe_unused]] ValueRange* ranges) {
    PairedVoice a;
    PairedVoice b;
    if (!PairedVoice::make<Bits>(one, a) || !PairedVoice::make<Bits>(other, b)) {
        return 0;
    }
    [[maybe_unused]] PairRange measured;
    int j = 0;
    __m256i leftA, rightA, leftB, rightB;
    // Measuring, the loop counts ahead the groups both voices' loads reach,
    // and ends at one test.
    const int groups = Measures ? std::min(a.groupsReached(frames / 8), b.groupsReached(frames / 8)) : 0;
    for (; Measures ? j < 8 * groups : j + 8 <= frames && a.reaches(a.r) && b.reaches(b.r); j += 8) {
        const __m256i valuesA = a.terms<Bits, Kind, Gains>(leftA, rightA);
        const __m256i valuesB = b.terms<Bits, Kind, Gains>(leftB, rightB);
        if constexpr (Measures) {
            measured.take(valuesA, valuesB);
        }
        addOfEight(sums + 2 * j, _mm256_add_epi32(leftA, leftB), _mm256_add_epi32(rightA, rightB));
        a.r += 8 * a.stride;
        b.r += 8 * b.stride;
    }
    const int rest = frames - j;
    if (rest > 0 && rest < 8 && a.reaches(a.r) && b.reaches(b.r)) {
        const __m256i valuesA = a.terms<Bits, Kind, Gains>(leftA, rightA);
        const __m256i valuesB = b.terms<Bits, Kind, Gains>(leftB, rightB);
        if constexpr (Measures) {
            // Only the group's own frames (in the lanes' order) count.
            const __m256i own = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), a.c.order);
            measured.take(_mm256_and_si256(valuesA, own), _mm256_and_si256(valuesB, own));
        }
        addPartOfEight(sums + 2 * j, _mm256_add_epi32(leftA, leftB), _mm256_add_epi32(rightA, rightB), rest);
        a.r += static_cast<uint32_t>(rest) * a.stride;
        b.r += static_cast<uint32_t>(rest) * b.stride;
        j = frames;
    }
    one.currentSample.position = (one.currentSample.position & ~static_cast<int64_t>(4095)) + a.r;
    other.currentSample.position = (other.currentSample.position & ~static_cast<int64_t>(4095)) + b.r;
    if constexpr (Measures) {
        measured.into(ranges[0], ranges[1]);
    }
    return j;
}

#endif


// The groups by shuffles where the step and the machine allow, the rest by
// the loop above.
template <int Bits, VolumeKind Kind, GainKind Gains, class Volume, class Sink>
int64_t mixMonoShuffled(const VoiceSample& s, int frames, Volume volume, Sink sink) {
    int64_t position = s.position;
    int done = 0;
#if OMBREL_MIX_AVX2
    if (s.step <= kMaxGroupStep<Bits> && machineHasAvx2()) {
        done = mixMonoEight<Bits, Kind, Gains>(s.data, position, s.step, frames, volume, sink, lastLoadElement<Bits>(s));
    }
#endif
    if (done == frames) {
        return position;
    }
    return mixMono<Bits, Kind, Gains>(s.data, position, s.step, frames - done, volume.from(done), sink.from(done));
}

template <int Bits, VolumeKind Kind, class Volume, class Sink>
int64_t mixMonoWithGains(const VoiceSample& s, int frames, Volume volume, Sink sink) {
    constexpr int32_t kFullGain = 256;
    if (leftGainOf(sink) == kFullGain && rightGainOf(sink) == kFullGain) {
        return mixMonoShuffled<Bits, Kind, GainKind::BothFull>(s, frames, volume, sink);
    }
    if (leftGainOf(sink) == kFullGain) {
        return mixMonoShuffled<Bits, Kind, GainKind::LeftFull>(s, frames, volume, sink);
    }
    if (rightGainOf(sink) == kFullGain) {
        return mixMonoShuffled<Bits, Kind, GainKind::RightFull>(s, frames, volume, sink);
    }
    return mixMonoShuffled<Bits, Kind, GainKind::Any>(s, frames, volume, sink);
}

// Whether the vector loop may take the segment: its positions relative to
// its first element stay within 31 bits, and the volumes and gains fit the
// 16-bit factors of the multiply-adds (as they always do: volumes are
// 0..16384, gains 0..256).
template <class Sink>
bool suitsVectorLoop(const VoiceSample& s, int frames, const Sink& sink) {
    auto inRange = [](int32_t value, int32_t high) { return value >= 0 && value <= high; };
    return static_cast<int64_t>(s.step) * (frames + 4) < (int64_t{1} << 31) - 8192 &&
           inRange(s.volume, kFullVolume) && inRange(s.rampStartVolume, kFullVolume) &&
           inRange(s.targetVolume, kFullVolume) && inRange(leftGainOf(sink), 256) && inRange(rightGainOf(sink), 256);
}

template <int Bits, class Volume, class Sink>
int64_t mixMonoSegment(const VoiceSample& s, int frames, Volume volume, Sink sink) {
    if constexpr (std::is_same_v<Volume, RampVolumes>) {
        return mixMonoWithGains<Bits, VolumeKind::Ramp>(s, frames, volume, sink);
    } else if (volume.volume == kFullVolume) {
        return mixMonoWithGains<Bits, VolumeKind::Full>(s, frames, volume, sink);
    } else {
        return mixMonoWithGains<Bits, VolumeKind::Steady>(s, frames, volume, sink);
    }
}

#endif

template <class Volume, class Sink>
int64_t playSegmentOf(const VoiceSample& s, int frames, Volume volume, Sink sink) {
    const bool sixteen = s.bits == 16;
    switch (s.stereoSide) {
    case 1:
        return sixteen ? playSegment<16, 1>(s.data, s.position, s.step, frames, volume, sink)
                       : playSegment<8, 1>(s.data, s.position, s.step, frames, volume, sink);
    case 2:
        return sixteen ? playSegment<16, 2>(s.data, s.position, s.step, frames, volume, sink)
                       : playSegment<8, 2>(s.data, s.position, s.step, frames, volume, sink);
    default:
#if OMBREL_MIX_SSE2
        if (suitsVectorLoop(s, frames, sink)) {
            return sixteen ? mixMonoSegment<16>(s, frames, volume, sink) : mixMonoSegment<8>(s, frames, volume, sink);
        }
#endif
        return sixteen ? playSegment<16, 0>(s.data, s.position, s.step, frames, volume, sink)
                       : playSegment<8, 0>(s.data, s.position, s.step, frames, volume, sink);
    }
}

// ---------------------------------------------------------------------------
// One sample over a run of frames.

// A backward step (only from a hostile sample rate) has no loop or end
// ahead to compute; such a sample plays frame by frame.
template <class Sink>
void playFrameByFrame(Voice& voice, VoiceSample& s, int first, int frames, Sink sink) {
    for (int j = first; j < frames; ++j) {
        sink(j, voice.renderSample(s));
    }
}

template <class Sink>
void playSample(Voice& voice, VoiceSample& s, int frames, Sink sink) {
    int done = 0;
    while (done < frames) {
        if (!isPlayable(s)) {
            sink.silence(done, frames);
            return;
        }
        if (s.step < 0) {
            playFrameByFrame(voice, s, done, frames, sink);
            return;
        }
        const Stretch stretch = stretchWithin(s, frames - done);
        int run = static_cast<int>(std::min<int64_t>(frames - done, stretch.frames));
        if (isRamping(s)) {
            run = std::min(run, kRampSamples - s.rampCount);
            int32_t volumes[kRampSamples + 3];
            stepRamp(s, run, volumes);
            s.position = playSegmentOf(s, run, RampVolumes{volumes}, sink.from(done));
        } else {
            s.position = playSegmentOf(s, run, SteadyVolume{s.volume}, sink.from(done));
        }
        if (stretch.wraps && run == stretch.frames) {
            s.position = loopStartPosition(s);
        }
        done += run;
    }
}

void advanceSample(Voice& voice, VoiceSample& s, int frames) {
    int64_t left = frames;
    while (left > 0) {
        if (!isPlayable(s)) {
            return;
        }
        if (s.step < 0) {
            for (; left > 0; --left) {
                voice.renderSample(s);
            }
            return;
        }
        const bool ramping = isRamping(s);
        int64_t run = ramping ? std::min<int64_t>(left, kRampSamples - s.rampCount) : left;
        // Mostly the run ends before the boundary: no wrap or end to place,
        // and no division to find them.
        const int64_t end = s.position + run * s.step;
        if (end < boundaryOf(s)) {
            if (ramping) {
                stepRamp(s, static_cast<int>(run), nullptr);
            }
            s.position = end;
            left -= run;
            continue;
        }
        const Stretch stretch = playableStretch(s);
        if (!ramping && stretch.wraps && s.position == loopStartPosition(s)) {
            // From the loop start every cycle is the same, up to the wrap
            // back to it: skip the whole cycles at once.
            left = remainder(left, stretch.frames);
            continue;
        }
        run = std::min(run, stretch.frames);
        if (ramping) {
            stepRamp(s, static_cast<int>(run), nullptr);
        }
        s.position += run * s.step;
        left -= run;
        if (stretch.wraps && run == stretch.frames) {
            s.position = loopStartPosition(s);
        }
    }
}

// One frame of a cross-fade at step k: the fading value's share and the
// current one's, each divided by the cross-fade's length.
inline int32_t crossfaded(int32_t fading, int32_t current, int32_t k) {
    return (kCrossfadeSamples - k) * fading / kCrossfadeSamples + k * current / kCrossfadeSamples;
}

#if OMBREL_MIX_SSE2


// Four frames a step: the steps k and 90 - k in the lanes move by 4; the
// values (at most 32768 in magnitude, as volumes of 0..16384 make them) and
// the steps fit the 16-bit factors of the multiply-adds, and so do the
// combined values and the pan gains.
template <class Mix>
OMBREL_ALSO_FOR_AVX2 int mixCrossfadeFour(const int32_t* fading, const int32_t* current, int k0, int n, Mix mix) {
    __m128i currentShare = _mm_setr_epi32(k0, k0 + 1, k0 + 2, k0 + 3);
    __m128i fadingShare = _mm_sub_epi32(_mm_set1_epi32(kCrossfadeSamples), currentShare);
    const __m128i four = _mm_set1_epi32(4);
    const __m128i leftFactor = _mm_set1_epi32(mix.leftGain);
    const __m128i rightFactor = _mm_set1_epi32(mix.rightGain);
    [[maybe_unused]] LanesRange measured;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fading + j));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + j));
        const __m128i out = _mm_add_epi32(dividedByNinety(_mm_madd_epi16(f, fadingShare)),
                                          dividedByNinety(_mm_madd_epi16(c, currentShare)));
        if constexpr (Mix::kMeasures) {
            measured.take(out);
        }
        const __m128i left = _mm_srai_epi32(_mm_madd_epi16(out, leftFactor), 8);
        const __m128i right = _mm_srai_epi32(_mm_madd_epi16(out, rightFactor), 8);
        __m128i* target = reinterpret_cast<__m128i*>(mix.sums + 2 * j);
        _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), _mm_unpacklo_epi32(left, right)));
        _mm_storeu_si128(target + 1, _mm_add_epi32(_mm_loadu_si128(target + 1), _mm_unpackhi_epi32(left, right)));
        currentShare = _mm_add_epi32(currentShare, four);
        fadingShare = _mm_sub_epi32(fadingShare, four);
    }
    if constexpr (Mix::kMeasures) {
        measured.into(*mix.range);
    }
    return j;
}

#endif

// Whether the values a voice's samples give fit 16 bits (they do, with
// volumes of 0..16384) and its gains are 0..256.
bool fitsSixteenBits(const Voice& voice) {
    auto inRange = [](int32_t value, int32_t high) { return value >= 0 && value <= high; };
    auto volumesInRange = [&](const VoiceSample& s) {
        return inRange(s.volume, kFullVolume) && inRange(s.rampStartVolume, kFullVolume) &&
               inRange(s.targetVolume, kFullVolume);
    };
    return volumesInRange(voice.currentSample) && volumesInRange(voice.fadingSample) &&
           inRange(voice.leftGain, 256) && inRange(voice.rightGain, 256);
}

// Adds the cross-fade of the two samples' values over n frames from step k0
// (values16: see fitsSixteenBits).
template <class Mix>
void mixCrossfade(bool values16, const int32_t* fading, const int32_t* current, int k0, int n, Mix mix) {
    int j = 0;
#if OMBREL_MIX_SSE2
    if (values16) {
        j = mixCrossfadeFour(fading, current, k0, n, mix);
    }
#else
    (void)values16;
#endif
    for (; j < n; ++j) {
        mix(j, crossfaded(fading[j], current[j], k0 + j));
    }
}

template <class Mix>
void mixVoiceInto(Voice& voice, const Mix& mix, int frames) {
    int done = 0;
    if (isCrossfading(voice)) {
        const int k0 = voice.crossfadeCount;
        const int n = std::min(frames, kCrossfadeSamples - k0);
        int32_t current[kCrossfadeSamples];
        int32_t fading[kCrossfadeSamples];
        const bool values16 = fitsSixteenBits(voice);
        playSample(voice, voice.currentSample, n, StoreInto{current});
        playSample(voice, voice.fadingSample, n, StoreInto{fading});
        mixCrossfade(values16, fading, current, k0, n, mix);
        voice.crossfadeCount = k0 + n;
        if (voice.crossfadeCount == kCrossfadeSamples) {
            voice.crossfadeCount = 0;
            voice.crossfadeState = 0;
        }
        done = n;
    }
    if (done < frames) {
        playSample(voice, voice.currentSample, frames - done, mix.from(done));
    }
}

// The largest magnitude of (gain * v) >> 8 over the values v of a range:
// the term grows with v, so it lies at one end.
int32_t peakOf(int32_t gain, const ValueRange& range) {
    if (gain >= 0 && gain <= 256 && range.low >= -(1 << 22) && range.high <= (1 << 22)) {
        // The usual gains and values: the terms fit 32 bits.
        return std::max((gain * range.high) >> 8, -((gain * range.low) >> 8));
    }
    auto term = [gain](int32_t v) {
        const int64_t t = (static_cast<int64_t>(gain) * v) >> 8;
        return t < 0 ? -t : t;
    };
    return static_cast<int32_t>(std::min<int64_t>(std::max(term(range.low), term(range.high)), INT32_MAX));
}

// The meter takes in the values of a range the voice gave.
void meterTakes(LevelMeter& meter, const Voice& voice, const ValueRange& range) {
    meter.take(voice.leftGain, voice.rightGain, range.low, range.high);
}

#if OMBREL_MIX_AVX2

// The shape of a voice that mixVoices may pair with another of the same
// shape over a run of frames, or -1: over the whole run it plays its own
// sample (no cross-fade), mono, at a steady volume, without a loop wrap or
// its end, at a step the eight-frame loop takes. The shape is the sample's
// bits, whether the volume is full and which gains are (the loops made for
// them).
int pairShape(const Voice& voice, int frames) {
    const VoiceSample& s = voice.currentSample;
    // Mono data of 8 or 16 bits, playable at the position: its frame is its
    // element.
    const bool sixteen = s.bits == 16;
    if (isCrossfading(voice) || isRamping(s) || s.stereoSide != 0 || s.data == nullptr ||
        (s.bits != 8 && !sixteen) || s.position < 0 || (s.position >> 12) >= s.length) {
        return -1;
    }
    // A step the eight-frame loop takes, positions within 31 bits, the
    // volume and gains within the 16-bit factors.
    auto inRange = [](int32_t value, int32_t high) { return value >= 0 && value <= high; };
    if (s.step < 0 || s.step > (sixteen ? kMaxGroupStep<16> : kMaxGroupStep<8>) ||
        static_cast<int64_t>(s.step) * (frames + 4) >= (int64_t{1} << 31) - 8192 || !inRange(s.volume, kFullVolume) ||
        !inRange(voice.leftGain, 256) || !inRange(voice.rightGain, 256)) {
        return -1;
    }
    // No wrap or end within the run.
    const int64_t end = s.loopLength > 1 ? std::min<int64_t>(s.length, int64_t{s.loopStart} + s.loopLength) : s.length;
    if (s.position + static_cast<int64_t>(frames) * s.step >= end * 4096) {
        return -1;
    }
    constexpr int32_t kFullGain = 256;
    const GainKind gains = voice.leftGain == kFullGain
                               ? (voice.rightGain == kFullGain ? GainKind::BothFull : GainKind::LeftFull)
                               : (voice.rightGain == kFullGain ? GainKind::RightFull : GainKind::Any);
    return (sixteen ? 8 : 0) + (s.volume == kFullVolume ? 0 : 4) + static_cast<int>(gains);
}

using PairMixing = int (*)(Voice&, Voice&, int32_t*, int, ValueRange*);

template <int Shape, bool Measures>
constexpr PairMixing pairMixingOf() {
    constexpr GainKind kGains = static_cast<GainKind>(Shape & 3);
    constexpr VolumeKind kKind = (Shape & 4) != 0 ? VolumeKind::Steady : VolumeKind::Full;
    return &mixPairEight<(Shape & 8) != 0 ? 16 : 8, kKind, kGains, Measures>;
}

template <bool Measures, int... Shapes>
constexpr std::array<PairMixing, sizeof...(Shapes)> pairMixings(std::integer_sequence<int, Shapes...>) {
    return {pairMixingOf<Shapes, Measures>()...};
}

constexpr int kPairShapes = 16;
template <bool Measures>
constexpr auto kPairMixing = pairMixings<Measures>(std::make_integer_sequence<int, kPairShapes>{});

#endif

} // namespace

void mixVoice(Voice& voice, int32_t* sums, int frames) {
    mixVoiceInto(voice, MixInto{sums, voice.leftGain, voice.rightGain}, frames);
}

TrackLevel LevelMeter::level() const {
    if (low_ == 0 && high_ == 0) {
        return settled_; // (no values since: no peaks)
    }
    const ValueRange range{low_, high_};
    return {std::max(settled_.left, peakOf(leftGain_, range)), std::max(settled_.right, peakOf(rightGain_, range))};
}

void mixVoiceMeasured(Voice& voice, int32_t* sums, int frames, LevelMeter& meter) {
    ValueRange range;
    const MeasuredMixInto mix{sums, voice.leftGain, voice.rightGain, &range};
    mixVoiceInto(voice, mix, frames);
    meterTakes(meter, voice, range);
}

namespace {

// mixVoices, and with Measures also mixVoicesMeasured (meters: one a voice).
template <bool Measures>
struct VoicesMixing {
    Voice* voices;
    int32_t* sums;
    int frames;
    LevelMeter* meters;

    void alone(Voice& voice, int32_t* into, int n) const {
        if constexpr (Measures) {
            mixVoiceMeasured(voice, into, n, meters[&voice - voices]);
        } else {
            mixVoice(voice, into, n);
        }
    }
#if OMBREL_MIX_AVX2
    // What a pair's loads do not reach mixes alone.
    void pair(int shape, Voice& one, Voice& other) const {
        ValueRange ranges[2];
        const int done = kPairMixing<Measures>[static_cast<size_t>(shape)](one, other, sums, frames, ranges);
        if constexpr (Measures) {
            meterTakes(meters[&one - voices], one, ranges[0]);
            meterTakes(meters[&other - voices], other, ranges[1]);
        }
        if (done < frames) {
            alone(one, sums + 2 * done, frames - done);
            alone(other, sums + 2 * done, frames - done);
        }
    }
#endif
};

template <bool Measures>
void mixVoicesPaired(Voice* voices, int count, int32_t* sums, int frames, LevelMeter* meters) {
    const VoicesMixing<Measures> mixing{voices, sums, frames, meters};
#if OMBREL_MIX_AVX2
    if (count > 1 && machineHasAvx2()) {
        // Each voice waits for the next of its shape; a voice without a
        // partner mixes alone.
        int waiting[kPairShapes];
        std::fill(std::begin(waiting), std::end(waiting), -1);
        for (int i = 0; i < count; ++i) {
            const int shape = pairShape(voices[i], frames);
            if (shape < 0) {
                mixing.alone(voices[i], sums, frames);
                continue;
            }
            const int partner = waiting[shape];
            if (partner < 0) {
                waiting[shape] = i;
                continue;
            }
            waiting[shape] = -1;
            mixing.pair(shape, voices[partner], voices[i]);
        }
        // Those left over pair with another of the same bits through the
        // loop that both fit: a full volume or gain passes through a
        // factor as it does without one.
        int leftOver[2] = {-1, -1}; // the shape of one waiting, by bits
        for (int shape = 0; shape < kPairShapes; ++shape) {
            if (waiting[shape] < 0) {
                continue;
            }
            int& other = leftOver[shape >> 3];
            if (other < 0) {
                other = shape;
                continue;
            }
            const int both = (shape & 8) | ((shape | other) & 4) | (shape & other & 3);
            mixing.pair(both, voices[waiting[other]], voices[waiting[shape]]);
            other = -1;
        }
        for (const int shape : leftOver) {
            if (shape >= 0) {
                mixing.alone(voices[waiting[shape]], sums, frames);
            }
        }
        return;
    }
#endif
    for (int i = 0; i < count; ++i) {
        mixing.alone(voices[i], sums, frames);
    }
}

} // namespace

void mixVoices(Voice* voices, int count, int32_t* sums, int frames) {
    mixVoicesPaired<false>(voices, count, sums, frames, nullptr);
}

void mixVoicesMeasured(Voice* voices, int count, int32_t* sums, int frames, LevelMeter* meters) {
    mixVoicesPaired<true>(voices, count, sums, frames, meters);
}

void advanceVoice(Voice& voice, int frames, int fadingBefore, int currentBefore) {
    // The fading sample plays only while the cross-fade lasts (after the
    // frames it owes from before it), the current one over all the frames,
    // each in one step.
    if (isCrossfading(voice)) {
        const int n = std::min(frames, kCrossfadeSamples - voice.crossfadeCount);
        advanceSample(voice, voice.fadingSample, fadingBefore + n);
        voice.crossfadeCount += n;
        if (voice.crossfadeCount == kCrossfadeSamples) {
            voice.crossfadeCount = 0;
            voice.crossfadeState = 0;
        }
    } else if (fadingBefore > 0) {
        advanceSample(voice, voice.fadingSample, fadingBefore);
    }
    advanceSample(voice, voice.currentSample, currentBefore + frames);
}

void advanceSampleAlone(Voice& voice, VoiceSample& sample, int frames) {
    advanceSample(voice, sample, frames);
}

void advancePositionAlone(Voice& voice, VoiceSample& sample, int frames) {
    // Without a ramp state only the position moves.
    const int32_t rampState = sample.rampState;
    sample.rampState = 0;
    advanceSample(voice, sample, frames);
    sample.rampState = rampState;
}

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Whether, over `frames` frames that follow `positionLag` frames its
// position has still to play, the sample's ramp moves on as it would while
// the sample simply plays: no ramp runs, or the sample plays every frame of
// the ramp (without running off its end, before a wrap, or with a loop that
// wraps to a position it plays). Then moveRampOn leaves the sample as
// advancing it would but for its position.
bool rampAloneFollows(const VoiceSample& s, int64_t positionLag, int64_t frames) {
    if (!isRamping(s)) {
        return true;
    }
    if (!isPlayable(s) || s.step < 0) {
        return false;
    }
    const int64_t rampFrames = std::min<int64_t>(frames, kRampSamples - s.rampCount);
    if (s.position + (positionLag + rampFrames) * s.step < boundaryOf(s)) {
        return true;
    }
    if (s.loopLength <= 1) {
        return false;
    }
    const int64_t loopStart = loopStartPosition(s);
    return loopStart >= 0 && elementOfFrame(s.stereoSide, loopStart >> 12) < s.length;
}

void moveRampOn(VoiceSample& s, int64_t frames) {
    if (isRamping(s)) {
        stepRamp(s, static_cast<int>(std::min<int64_t>(frames, kRampSamples - s.rampCount)), nullptr);
    }
}

} // namespace

bool catchUpAllButPositions(Voice& voice) {
    const int64_t owed = voice.owedFrames();
    if (owed == 0) {
        return true;
    }
    if (owed > kInt32Max - voice.positionOwed - voice.fadingOwed ||
        !rampAloneFollows(voice.currentSample, voice.positionOwed, owed)) {
        return false;
    }
    moveRampOn(voice.currentSample, owed);
    voice.positionOwed += owed;
    if (isCrossfading(voice)) {
        // The fading sample's part of the frames, for it to play later.
        const int n = static_cast<int>(std::min<int64_t>(owed, kCrossfadeSamples - voice.crossfadeCount));
        voice.fadingOwed += n;
        voice.crossfadeCount += n;
        if (voice.crossfadeCount == kCrossfadeSamples) {
            voice.crossfadeCount = 0;
            voice.crossfadeState = 0;
        }
    }
    voice.silentFramesPlayed = *voice.silentFrames;
    return true;
}

bool startCrossfadeAllButPositions(Voice& voice) {
    VoiceSample& s = voice.currentSample;
    // While a ramp runs, the frames the position lags behind move it alone
    // first; otherwise the copy plays them with the others.
    if (voice.positionOwed > 0 && isRamping(s)) {
        if (voice.positionOwed > kInt32Max) {
            return false;
        }
        advancePositionAlone(voice, s, static_cast<int>(voice.positionOwed));
        voice.positionOwed = 0;
    }
    const int64_t owed = voice.owedFrames();
    if (owed == 0 || owed > kInt32Max - voice.positionOwed || !rampAloneFollows(s, 0, owed)) {
        return false;
    }
    voice.fadingSample = s;
    voice.fadingOwed = voice.positionOwed + owed;
    voice.positionOwed = 0;
    moveRampOn(s, owed);
    voice.silentFramesPlayed = *voice.silentFrames;
    voice.crossfadeCount = 0;
    voice.crossfadeState = 2;
    return true;
}

} // namespace ombrel
