#include "xerand.h"

#include <boost/random/lagged_fibonacci.hpp>
#include <cmath>

#include "xeuuid.h"

namespace
{
boost::random::lagged_fibonacci2281& generator()
{
    // One generator per thread, seeded on the thread's first draw; Boost
    // seeds it through the minimal standard generator.
    thread_local boost::random::lagged_fibonacci2281 gen = [] {
        std::uint32_t seed = XeUUID::getRandomSeed() % 2147483647u;
        if (seed == 0)
        {
            seed = 1;
        }
        return boost::random::lagged_fibonacci2281(seed);
    }();
    return gen;
}
} // namespace

double rand_unit_double()
{
    double value = generator()();
    if (!(value >= 0.0 && value < 1.0))
    {
        value = std::fmod(value, 1.0);
    }
    return value;
}

float rand_unit_float()
{
    // Rounding to single precision can reach 1.0.
    float value = static_cast<float>(generator()());
    if (!(value >= 0.0f && value < 1.0f))
    {
        value = std::fmod(value, 1.0f);
    }
    return value;
}

float rand_float()
{
    return rand_unit_float();
}

float rand_float(float max)
{
    const float r = rand_unit_float() * max;
    if (max > 0.0f)
    {
        return r < max ? r : 0.0f;
    }
    return r > max ? r : 0.0f;
}

std::int32_t rand_int(std::int32_t max)
{
    const auto n = static_cast<std::int32_t>(rand_unit_double() * max);
    return n == max ? 0 : n;
}

std::int32_t rand_int()
{
    return rand_int(32767);
}
