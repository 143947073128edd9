// One enabled INFO record written to a log file recorder with flushing per
// record off, against fprintf of the same line to a buffered FILE.
#include "xeerror.h"
#include "xeerrorstate.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
std::string benchFile(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "_" + std::to_string(getpid()) + ".log"))
        .string();
}

void BM_XeLogInfoToFile(benchmark::State& state)
{
    const std::string path = benchFile("xelog_file_bench");
    XeError::resetSettings();
    XeError::getSettings()->defaultLevel = XeError::LEVEL_INFO;
    XeError::getSettings()->alwaysFlush = false;
    XeError::setLogFile(path);
    int value = 0;
    for (auto _ : state)
    {
        XE_INFOS("Bench") << "record value " << value << " of the run";
        ++value;
    }
    XeError::resetSettings();
    std::filesystem::remove(path);
}
BENCHMARK(BM_XeLogInfoToFile);

void BM_BufferedFprintf(benchmark::State& state)
{
    const std::string path = benchFile("fprintf_bench");
    std::FILE* file = std::fopen(path.c_str(), "a");
    // The same fields the log line carries: level, tags, location, function.
    const std::string location = std::string(__FILE__) + "(" + std::to_string(__LINE__) + ")";
    const std::string function = "BM_BufferedFprintf";
    int value = 0;
    for (auto _ : state)
    {
        std::fprintf(file, " %s %s %s %s : record value %d of the run\n", "INFO", "#Bench#",
                     location.c_str(), function.c_str(), value);
        ++value;
    }
    std::fclose(file);
    std::filesystem::remove(path);
}
BENCHMARK(BM_BufferedFprintf);
} // namespace
