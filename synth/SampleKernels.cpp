#include "synth/SampleKernels.h"

#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace synth::kernels {

// Cloned for AVX2 and the x86-64 baseline; the dynamic loader picks one by the processor.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SYNTH_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define SYNTH_KERNEL
#endif

namespace {

constexpr double lowest = double(std::numeric_limits<int32_t>::min());
constexpr double highest = double(std::numeric_limits<int32_t>::max());

// int32(x) after clamping: truncation toward zero held inside the sample type.
inline int32_t clampedTruncated(double x) {
    x = x < lowest ? lowest : x;
    x = x > highest ? highest : x;
    return static_cast<int32_t>(x);
}

}  // namespace

SYNTH_KERNEL void addSamples(const int32_t* s, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] += double(s[i]);
}

SYNTH_KERNEL void addPanned(const int32_t* s, double factor, double* out, size_t n) {
    // factor lies within 0..1: the product stays inside the int32 range.
    for (size_t i = 0; i < n; ++i) out[i] += double(static_cast<int32_t>(factor * double(s[i])));
}

// The gain stage. The compiler turns the clamp's selects into integer blends, so the AVX2 version
// is written out: max(x, lowest) then min(x, highest) select as the comparisons of
// clampedTruncated() do for every number (a NaN becomes lowest there, and int32 lowest here, as the
// conversion of a NaN gives), and the conversion truncates as the scalar one does.
#if defined(__x86_64__) && defined(__GNUC__)
#define SYNTH_AVX2_GAIN 1
namespace {

template <typename Load>
__attribute__((target("avx2"))) size_t addScaledAvx2(Load load, double g, double* out, size_t n) {
    const __m256d gain = _mm256_set1_pd(g), low = _mm256_set1_pd(lowest), high = _mm256_set1_pd(highest);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d x = _mm256_mul_pd(load(i), gain);
        x = _mm256_min_pd(_mm256_max_pd(x, low), high);
        const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(x));
        _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_loadu_pd(out + i), t));
    }
    return i;
}

bool haveAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace
#endif

void addScaled(const double* x, double g, double* out, size_t n) {
    size_t i = 0;
#ifdef SYNTH_AVX2_GAIN
    if (haveAvx2())
        i = addScaledAvx2([x](size_t k) __attribute__((target("avx2"))) { return _mm256_loadu_pd(x + k); }, g, out, n);
#endif
    for (; i < n; ++i) out[i] += double(clampedTruncated(x[i] * g));
}

void addScaledSamples(const int32_t* s, double g, double* out, size_t n) {
    size_t i = 0;
#ifdef SYNTH_AVX2_GAIN
    if (haveAvx2())
        i = addScaledAvx2(
            [s](size_t k) __attribute__((target("avx2"))) {
                return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
            },
            g, out, n);
#endif
    for (; i < n; ++i) out[i] += double(clampedTruncated(double(s[i]) * g));
}

SYNTH_KERNEL void addInts(const int32_t* from, int32_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] += from[i];
}

SYNTH_KERNEL bool exceeds(const double* left, const double* right, size_t n, double limit) {
    int over = 0;
    for (size_t i = 0; i < n; ++i) {
        const double a = left[i] < 0 ? -left[i] : left[i];
        const double b = right[i] < 0 ? -right[i] : right[i];
        over |= (a > limit) | (b > limit);
    }
    return over != 0;
}

SYNTH_KERNEL void interleaveWithVolume(const double* left, const double* right, size_t n, double volume,
                                       int32_t* interleaved) {
    if (volume == 0) {
        for (size_t i = 0; i < 2 * n; ++i) interleaved[i] = 0;
    } else if (volume < 0.9999 || volume > 1.0001) {
        // Scaled and truncated, then held within the range: clamping first to integer bounds gives
        // the same integer.
        for (size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = clampedTruncated(left[i] * volume);
            interleaved[2 * i + 1] = clampedTruncated(right[i] * volume);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = clampedTruncated(left[i]);
            interleaved[2 * i + 1] = clampedTruncated(right[i]);
        }
    }
}

}  // namespace synth::kernels
