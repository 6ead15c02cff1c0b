#pragma once

// The pipelined cascade, written once over a vector type. Included only by the per-instruction-
// set sources, inside an anonymous namespace there, so each keeps its own copy.
//
// Section k of the cascade works on sample t - k at tick t: the sections of a group sit side by
// side in the lanes of one register, and each tick shifts every section's output one lane on as
// the next section's input. The recursion of one section is latency-bound; this way four (eight,
// twelve) of them, for both channels, advance in the same instructions. A run starts and ends
// with the pipeline empty: in the first and last `depth - 1` ticks the sections without a valid
// sample hold their states (masked ticks), so runs join with no delay and no state in flight.
//
// Ops provides V (the register), rows (registers per group: 1 for both channels at once, 2 for
// one channel each), lanes per register W, and the operations used below.

#include "dsp/CascadeLanes.h"

#include <cstddef> // included by the sources before their namespace

template <class Ops, std::size_t G>
struct PipelinedCascade
{
    using V = typename Ops::V;
    static constexpr std::size_t R = Ops::rows;
    static constexpr std::size_t W = CascadeLanes::lanes / R;
    static constexpr int depth = int(4 * G);
    static constexpr int lag = depth - 1;

    V c0[R][G], c1[R][G], c2[R][G], g2[R][G], g3[R][G], d2[R][G], s1[R][G], s2[R][G], y[R][G];
    V stageIndex[G];

    explicit PipelinedCascade(const CascadeLanes& l) noexcept
    {
        for (std::size_t g = 0; g < G; ++g)
        {
            stageIndex[g] = Ops::stageIndices(int(4 * g));
            for (std::size_t r = 0; r < R; ++r)
            {
                c0[r][g] = Ops::load(&l.c0[g][r * W]);
                c1[r][g] = Ops::load(&l.c1[g][r * W]);
                c2[r][g] = Ops::load(&l.c2[g][r * W]);
                g2[r][g] = Ops::load(&l.g2[g][r * W]);
                g3[r][g] = Ops::load(&l.g3[g][r * W]);
                d2[r][g] = Ops::load(&l.d2[g][r * W]);
                s1[r][g] = Ops::load(&l.s1[g][r * W]);
                s2[r][g] = Ops::load(&l.s2[g][r * W]);
                y[r][g] = Ops::splat(0.0f);
            }
        }
    }

    void storeStates(CascadeLanes& l) const noexcept
    {
        for (std::size_t g = 0; g < G; ++g)
            for (std::size_t r = 0; r < R; ++r)
            {
                Ops::store(&l.s1[g][r * W], s1[r][g]);
                Ops::store(&l.s2[g][r * W], s2[r][g]);
            }
    }

    // One tick. `input` carries each row's new sample in element 3 of every 128-bit lane. In a
    // masked tick only the sections working on a sample of the run (0 <= t - k < n) move.
    template <bool masked>
    OPS_INLINE void tick(const V (&input)[R], float t = 0.0f, float tMinusN = 0.0f) noexcept
    {
        V active[G];
        if constexpr (masked)
            for (std::size_t g = 0; g < G; ++g)
                active[g] = Ops::bitAnd(Ops::lessEqual(stageIndex[g], Ops::splat(t)),
                                        Ops::greater(stageIndex[g], Ops::splat(tMinusN)));

        for (std::size_t r = 0; r < R; ++r)
        {
            V x[G];
            x[0] = Ops::shiftIn(y[r][0], input[r]);
            for (std::size_t g = 1; g < G; ++g)
                x[g] = Ops::shiftIn(y[r][g], y[r][g - 1]);

            for (std::size_t g = 0; g < G; ++g)
            {
                const V a = s1[r][g], b = s2[r][g];
                y[r][g] = Ops::fma(c0[r][g], x[g], Ops::fma(c1[r][g], a, Ops::mul(c2[r][g], b)));
                const V next1 = Ops::fma(g2[r][g], Ops::sub(x[g], b), Ops::fnma(d2[r][g], a, a));
                const V next2 = Ops::add(Ops::fnma(g3[r][g], b, b), Ops::fma(g2[r][g], a, Ops::mul(g3[r][g], x[g])));
                if constexpr (masked)
                {
                    s1[r][g] = Ops::select(active[g], next1, a);
                    s2[r][g] = Ops::select(active[g], next2, b);
                }
                else
                {
                    s1[r][g] = next1;
                    s2[r][g] = next2;
                }
            }
        }
    }

    // A tick at the ends of the run, one sample at a time.
    void edgeTick(float* left, float* right, int t, int n) noexcept
    {
        V input[R];
        const float l = t < n ? left[t] : 0.0f, rr = t < n ? right[t] : 0.0f;
        for (std::size_t r = 0; r < R; ++r)
            input[r] = Ops::pair(l, rr, r);
        tick<true>(input, float(t), float(t - n));
        if (t >= lag)
        {
            alignas(32) float last[std::size_t(CascadeLanes::lanes)];
            for (std::size_t r = 0; r < R; ++r)
                Ops::store(last + r * W, y[r][G - 1]);
            left[t - lag] = last[3];
            right[t - lag] = last[7];
        }
    }

    void run(float* left, float* right, int n) noexcept
    {
        int t = 0;
        for (; t < lag; ++t)
            edgeTick(left, right, t, n);

        // The steady part: four ticks per pass, their inputs loaded and their outputs gathered
        // four at a time. Outputs land `lag` samples behind the inputs just read.
        for (; t + 4 <= n; t += 4)
        {
            V quad[R], acc[R], input[R];
            for (std::size_t r = 0; r < R; ++r)
                quad[r] = Ops::loadQuad(left + t, right + t, r);
            for (std::size_t r = 0; r < R; ++r)
                input[r] = Ops::template broadcast<0>(quad[r]);
            tick<false>(input);
            for (std::size_t r = 0; r < R; ++r)
            {
                acc[r] = Ops::collect(Ops::splat(0.0f), y[r][G - 1]);
                input[r] = Ops::template broadcast<1>(quad[r]);
            }
            tick<false>(input);
            for (std::size_t r = 0; r < R; ++r)
            {
                acc[r] = Ops::collect(acc[r], y[r][G - 1]);
                input[r] = Ops::template broadcast<2>(quad[r]);
            }
            tick<false>(input);
            for (std::size_t r = 0; r < R; ++r)
            {
                acc[r] = Ops::collect(acc[r], y[r][G - 1]);
                input[r] = Ops::template broadcast<3>(quad[r]);
            }
            tick<false>(input);
            for (std::size_t r = 0; r < R; ++r)
            {
                acc[r] = Ops::collect(acc[r], y[r][G - 1]);
                Ops::storeQuad(left + t - lag, right + t - lag, r, acc[r]);
            }
        }

        for (; t < n + lag; ++t)
            edgeTick(left, right, t, n);
    }
};

template <class Ops>
void runPipelinedCascade(CascadeLanes& lanes, int groups, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    // Three groups run barely slower than one: the recursions are latency-bound, and the groups
    // fill each other's waits.
    switch (groups)
    {
    case 1:
    {
        PipelinedCascade<Ops, 1> cascade(lanes);
        cascade.run(left, right, n);
        cascade.storeStates(lanes);
        break;
    }
    case 2:
    {
        PipelinedCascade<Ops, 2> cascade(lanes);
        cascade.run(left, right, n);
        cascade.storeStates(lanes);
        break;
    }
    default:
    {
        PipelinedCascade<Ops, 3> cascade(lanes);
        cascade.run(left, right, n);
        cascade.storeStates(lanes);
        break;
    }
    }
}
