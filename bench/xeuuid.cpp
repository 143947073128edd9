// Id text and fresh ids, as every message and inventory record needs them,
// against Boost.UUID's to_string and its Mersenne-twister random generator.
#include "xeuuid.h"

#include <benchmark/benchmark.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>

namespace
{
const unsigned char kBytes[16] = {0x3c, 0x11, 0x5e, 0x51, 0x04, 0xf4, 0x45, 0x2b,
                                  0xad, 0x9e, 0xa5, 0x66, 0x1b, 0x01, 0xdd, 0xfa};

void BM_XeUUIDAsString(benchmark::State& state)
{
    XeUUID id;
    std::memcpy(id.mData, kBytes, sizeof(kBytes));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(id.asString());
    }
}
BENCHMARK(BM_XeUUIDAsString);

void BM_BoostUuidToString(benchmark::State& state)
{
    boost::uuids::uuid id{};
    std::memcpy(id.data, kBytes, sizeof(kBytes));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(boost::uuids::to_string(id));
    }
}
BENCHMARK(BM_BoostUuidToString);

void BM_XeUUIDGenerate(benchmark::State& state)
{
    XeUUID id;
    for (auto _ : state)
    {
        id.generate();
        benchmark::DoNotOptimize(id.mData);
    }
}
BENCHMARK(BM_XeUUIDGenerate);

void BM_BoostRandomGenerator(benchmark::State& state)
{
    boost::uuids::random_generator_mt19937 generator;
    for (auto _ : state)
    {
        boost::uuids::uuid id = generator();
        benchmark::DoNotOptimize(id.data);
    }
}
BENCHMARK(BM_BoostRandomGenerator);
} // namespace
