// Reading and writing the three serialized forms of XeSD against the
// libraries they are measured by: the XML reader against expat tokenising the
// same bytes with no handlers, the notation and binary readers against
// Boost.JSON parsing the same data as JSON, and the three writers against
// Boost.JSON serializing it. The document is built here: 6,000 inventory-like
// maps, each with an id, a short name, two integers, a real and a short text.
//
// Our readers read the bytes in place through a stream buffer over the text,
// as the anchors read them in place. After the runs the program prints each
// pair's ratio (our CPU time divided by the anchor's; the medians when run
// with --benchmark_repetitions) beside the goal for that pair. The machine
// is shared, so CPU time is the steadier measure.
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xesdbinaryparser.h"
#include "xesdnotationformatter.h"
#include "xesdnotationparser.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xeuuid.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace
{
constexpr int kItems = 6000;

struct Documents
{
    XeSD sd;
    boost::json::value json;
    std::string xml;
    std::string notation;
    std::string binary;
    std::string jsonText;
};

XeUUID makeId(std::mt19937_64& random)
{
    XeUUID id;
    for (std::size_t i = 0; i < XeUUID::UUID_BYTES; i += 8)
    {
        const std::uint64_t bits = random();
        for (int b = 0; b < 8; ++b)
        {
            id.mData[i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
    return id;
}

Documents buildDocuments()
{
    static const char* const kWords[] = {"shirt", "hat", "box", "texture", "script", "note", "chair", "lamp"};
    std::mt19937_64 random(20261218);
    Documents docs;
    docs.sd = XeSD::newArray();
    boost::json::array items;
    for (int i = 0; i < kItems; ++i)
    {
        const XeUUID id = makeId(random);
        const std::string name = std::string(kWords[random() % 8]) + " " + std::to_string(i);
        const auto permissions = static_cast<XeSD::Integer>(random() % 0x7fffffff);
        const auto flags = static_cast<XeSD::Integer>(random() % 100000);
        const double price = static_cast<double>(random() % 100000) / 100.0 + 0.1;
        const std::string note = "made by " + std::string(kWords[random() % 8]) + " shop";

        XeSD item;
        item["asset_id"] = id;
        item["name"] = name;
        item["permissions"] = permissions;
        item["flags"] = flags;
        item["price"] = price;
        item["description"] = note;
        docs.sd.pushBack(item);

        boost::json::object object;
        object["asset_id"] = id.asString();
        object["name"] = name;
        object["permissions"] = permissions;
        object["flags"] = flags;
        object["price"] = price;
        object["description"] = note;
        items.push_back(std::move(object));
    }
    docs.json = std::move(items);
    docs.jsonText = boost::json::serialize(docs.json);

    std::ostringstream xml;
    XeSDXMLFormatter().format(docs.sd, xml);
    docs.xml = xml.str();
    std::ostringstream notation;
    XeSDNotationFormatter().format(docs.sd, notation);
    docs.notation = notation.str();
    std::ostringstream binary;
    XeSDBinaryFormatter().format(docs.sd, binary);
    docs.binary = binary.str();
    return docs;
}

const Documents& documents()
{
    static const Documents* docs = new Documents(buildDocuments());
    return *docs;
}

void setBytes(benchmark::State& state, const std::string& text)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

// A read-only stream buffer over text already in memory, so that our readers
// read the same bytes in place as the anchors do, without a copy per run.
class MemoryBuffer : public std::streambuf
{
public:
    explicit MemoryBuffer(const std::string& text)
    {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

template <typename Parser> void parseOurs(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
    {
        MemoryBuffer buffer(text);
        std::istream in(&buffer);
        Parser parser;
        XeSD value;
        if (parser.parse(in, value, -1) != 6 * kItems + kItems + 1)
        {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, text);
}

void BM_XMLParse_Ours(benchmark::State& state)
{
    parseOurs<XeSDXMLParser>(state, documents().xml);
}

void BM_XMLParse_Expat(benchmark::State& state)
{
    const std::string& text = documents().xml;
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
        {
            state.SkipWithError("expat failed");
        }
        XML_ParserFree(parser);
    }
    setBytes(state, text);
}

// For reading the XML ratio: expat with (empty) handlers, over the whole text
// at once (range 0) and in the 1 KiB pieces our reader hands it (range 1).
// Expat alone in pieces is the floor under our reader's time.
void XMLCALL ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignoreEnd(void*, const XML_Char*) {}
void XMLCALL ignoreText(void*, const XML_Char*, int) {}

void BM_XMLParse_ExpatWithHandlers(benchmark::State& state)
{
    const std::string& text = documents().xml;
    constexpr std::size_t kPiece = 1024;
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
        XML_SetCharacterDataHandler(parser, ignoreText);
        if (state.range(0) == 0)
        {
            XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        }
        else
        {
            for (std::size_t at = 0; at < text.size(); at += kPiece)
            {
                const std::size_t count = std::min(kPiece, text.size() - at);
                void* buffer = XML_GetBuffer(parser, static_cast<int>(kPiece));
                std::memcpy(buffer, text.data() + at, count);
                XML_ParseBuffer(parser, static_cast<int>(count), XML_FALSE);
            }
            XML_Parse(parser, nullptr, 0, XML_TRUE);
        }
        XML_ParserFree(parser);
    }
    setBytes(state, text);
}

void BM_NotationParse_Ours(benchmark::State& state)
{
    parseOurs<XeSDNotationParser>(state, documents().notation);
}

void BM_BinaryParse_Ours(benchmark::State& state)
{
    parseOurs<XeSDBinaryParser>(state, documents().binary);
}

void BM_JSONParse_Boost(benchmark::State& state)
{
    const std::string& text = documents().jsonText;
    for (auto _ : state)
    {
        boost::json::value value = boost::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, text);
}

template <typename Formatter> void formatOurs(benchmark::State& state)
{
    const XeSD& sd = documents().sd;
    const Formatter formatter;
    std::size_t size = 0;
    for (auto _ : state)
    {
        std::ostringstream out;
        formatter.format(sd, out);
        size = static_cast<std::size_t>(out.tellp());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_XMLFormat_Ours(benchmark::State& state)
{
    formatOurs<XeSDXMLFormatter>(state);
}

void BM_NotationFormat_Ours(benchmark::State& state)
{
    formatOurs<XeSDNotationFormatter>(state);
}

void BM_BinaryFormat_Ours(benchmark::State& state)
{
    formatOurs<XeSDBinaryFormatter>(state);
}

void BM_JSONSerialize_Boost(benchmark::State& state)
{
    const boost::json::value& json = documents().json;
    for (auto _ : state)
    {
        std::string text = boost::json::serialize(json);
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, documents().jsonText);
}

// The anchors run first, so that none of them meets a heap in the state our
// runs leave it in (blocks kept for reuse, freed trees).
BENCHMARK(BM_XMLParse_Expat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLParse_ExpatWithHandlers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONParse_Boost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONSerialize_Boost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLParse_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotationParse_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryParse_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLFormat_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotationFormat_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFormat_Ours)->Unit(benchmark::kMillisecond);

// The console output, then one line per pair with its ratio and goal.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the pair; else the one run.
        for (const Run& run : runs)
        {
            if (run.error_occurred)
            {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                mTimes[run.run_name.str()] = run.GetAdjustedCPUTime();
                mMedians.insert(run.run_name.str());
            }
            else if (run.run_type == Run::RT_Iteration && mMedians.count(run.run_name.str()) == 0)
            {
                mTimes[run.run_name.str()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        struct Pair
        {
            const char* label;
            const char* ours;
            const char* anchor;
            double goal;
        };
        static const Pair kPairs[] = {
            {"XML parse vs expat", "BM_XMLParse_Ours", "BM_XMLParse_Expat", 1.5},
            {"notation parse vs Boost.JSON parse", "BM_NotationParse_Ours", "BM_JSONParse_Boost", 1.5},
            {"binary parse vs Boost.JSON parse", "BM_BinaryParse_Ours", "BM_JSONParse_Boost", 1.0},
            {"XML format vs Boost.JSON serialize", "BM_XMLFormat_Ours", "BM_JSONSerialize_Boost", 3.0},
            {"notation format vs Boost.JSON serialize", "BM_NotationFormat_Ours", "BM_JSONSerialize_Boost", 2.0},
            {"binary format vs Boost.JSON serialize", "BM_BinaryFormat_Ours", "BM_JSONSerialize_Boost", 1.0},
        };
        std::printf("\n%-42s %8s %6s  %s\n", "pair", "ratio", "goal", "met");
        for (const Pair& pair : kPairs)
        {
            const auto ours = mTimes.find(pair.ours);
            const auto anchor = mTimes.find(pair.anchor);
            if (ours == mTimes.end() || anchor == mTimes.end() || anchor->second <= 0.0)
            {
                continue;
            }
            const double ratio = ours->second / anchor->second;
            std::printf("%-42s %7.2fx %5.1fx  %s\n", pair.label, ratio, pair.goal,
                        ratio <= pair.goal ? "yes" : "no");
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, double> mTimes;
    std::set<std::string> mMedians;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
