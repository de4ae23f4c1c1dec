#include "synth/SampleKernels.h"

#include <limits>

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

// The clamped products go through a small array of int32 first: with the conversion back to double
// and the add in the same loop the compiler leaves the clamp's selects as branches.
constexpr size_t chunk = 256;

SYNTH_KERNEL void addScaled(const double* x, double g, double* out, size_t n) {
    int32_t t[chunk];
    for (size_t start = 0; start < n; start += chunk) {
        const size_t m = n - start < chunk ? n - start : chunk;
        for (size_t i = 0; i < m; ++i) t[i] = clampedTruncated(x[start + i] * g);
        for (size_t i = 0; i < m; ++i) out[start + i] += double(t[i]);
    }
}

SYNTH_KERNEL void addScaledSamples(const int32_t* s, double g, double* out, size_t n) {
    int32_t t[chunk];
    for (size_t start = 0; start < n; start += chunk) {
        const size_t m = n - start < chunk ? n - start : chunk;
        for (size_t i = 0; i < m; ++i) t[i] = clampedTruncated(double(s[start + i]) * g);
        for (size_t i = 0; i < m; ++i) out[start + i] += double(t[i]);
    }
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
