#include "dsp/ProcessorFeatures.h"

namespace
{
struct Answers
{
    bool avx2 = false, fma = false;

    Answers() noexcept
    {
        __builtin_cpu_init(); // before any constructor of the library's may have asked
        avx2 = __builtin_cpu_supports("avx2");
        fma = __builtin_cpu_supports("fma");
    }
};

const Answers answers;
} // namespace

bool ProcessorFeatures::avx2() noexcept { return answers.avx2; }
bool ProcessorFeatures::avx2WithFma() noexcept { return answers.avx2 && answers.fma; }
