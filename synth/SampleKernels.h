// The synthesizer's array loops over one block: the voices' mix and the output stage. They hold
// exact integer sample values in doubles (every sum stays far below 2^53, so adding them is exact
// in any order), and each element's arithmetic is the scalar path's, so vector code gives the very
// same samples.
//
// Each has an AVX2 version chosen at run time when the processor has it (one binary for every x86-64);
// neither version contracts a multiply and an add into one rounding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace synth::kernels {

// out[i] += s[i]
void addSamples(const int32_t* s, double* out, size_t n);
// out[i] += int32(factor x s[i]), truncated toward zero: a pan's attenuation of the far side.
void addPanned(const int32_t* s, double factor, double* out, size_t n);
// out[i] += int32(x[i] x g), the product held within the int32 range first and truncated toward
// zero: a voice's gain stage.
void addScaled(const double* x, double g, double* out, size_t n);
// The same from int32 samples (a voice of one sounding module).
void addScaledSamples(const int32_t* s, double g, double* out, size_t n);
// to[i] += from[i]
void addInts(const int32_t* from, int32_t* to, size_t n);
// True when some |left[i]| or |right[i]| exceeds limit.
bool exceeds(const double* left, const double* right, size_t n, double limit);
// The output stage of a block the limiter leaves alone: the master volume (0 silences, within
// 0.9999..1.0001 unchanged, else scaled and truncated), held within the int32 range, interleaved.
void interleaveWithVolume(const double* left, const double* right, size_t n, double volume, int32_t* interleaved);

}  // namespace synth::kernels
