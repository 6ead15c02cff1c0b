#pragma once

// The sections of a stereo cascade laid out for the vector kernels: section i of channel c sits
// in group i / 4, lane 4 c + i % 4. A 256-bit register holds a whole group (both channels), a
// 128-bit register one channel of it. Unused sections pass their input unchanged.
struct CascadeLanes
{
    static constexpr int maxGroups = 3;
    static constexpr int lanes = 8;

    alignas(32) float c0[maxGroups][lanes];
    alignas(32) float c1[maxGroups][lanes];
    alignas(32) float c2[maxGroups][lanes];
    alignas(32) float g2[maxGroups][lanes];
    alignas(32) float g3[maxGroups][lanes];
    alignas(32) float d2[maxGroups][lanes];
    alignas(32) float s1[maxGroups][lanes];
    alignas(32) float s2[maxGroups][lanes];
};

// Entry points of the vector kernels, one per instruction set, each in a source file of its own
// compiled for that instruction set. They run `numSamples` samples of two channels in place
// through `groups` groups of sections with fixed coefficients and update the states in `lanes`.
void runCascadeSse2(CascadeLanes& lanes, int groups, float* left, float* right, int numSamples) noexcept;
void runCascadeAvx2(CascadeLanes& lanes, int groups, float* left, float* right, int numSamples) noexcept;
