#include "xefuzzsupport.h"

#include "xedate.h"
#include "xeerror.h"
#include "xepointer.h"
#include "xesdbinaryformatter.h"
#include "xesdbinaryparser.h"
#include "xesdnotationformatter.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"
#include "xesdutil.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>

namespace xefuzz
{
namespace
{
std::filesystem::path& scratchFolder()
{
    static std::filesystem::path folder;
    return folder;
}

void removeScratch()
{
    std::error_code ec;
    std::filesystem::remove_all(scratchFolder(), ec);
}
} // namespace

void init()
{
    static const bool done = [] {
        XeError::setDefaultLogLevel(XeError::LEVEL_WARN);
        XeError::setFatalHook([](const std::string& message) {
            std::fprintf(stderr, "fatal log record: %s\n", message.c_str());
            std::fflush(stderr);
        });
        return true;
    }();
    (void)done;
}

void require(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
        std::fflush(stderr);
        std::abort();
    }
}

void require(bool ok, const char* what, const std::string& text)
{
    if (!ok)
    {
        std::fprintf(stderr, "fuzz invariant failed for \"%s\"\n", xesd_to_notation_string(XeSD(text)).c_str());
        require(false, what);
    }
}

namespace
{
// The path to the first place where the values differ, with both leaves.
std::string firstDifference(const XeSD& first, const XeSD& second, const std::string& path)
{
    if (first.type() == second.type() && (first.isArray() || first.isMap()) && first.size() == second.size())
    {
        if (first.isArray())
        {
            for (size_t i = 0; i < first.size(); ++i)
            {
                if (!sameValue(first.at(i), second.at(i)))
                {
                    return firstDifference(first.at(i), second.at(i), path + "[" + std::to_string(i) + "]");
                }
            }
        }
        for (auto a = first.mapBegin(), b = second.mapBegin(); a != first.mapEnd(); ++a, ++b)
        {
            if (a->first != b->first)
            {
                return path + ": key '" + a->first + "' against '" + b->first + "'";
            }
            if (!sameValue(a->second, b->second))
            {
                return firstDifference(a->second, b->second, path + "." + a->first);
            }
        }
    }
    char reals[96] = "";
    if (first.isReal() || first.isDate())
    {
        std::snprintf(reals, sizeof(reals), " (%.17g against %.17g)", first.isDate() ? first.toDate().secondsSinceEpoch() : first.toReal(),
                      second.isDate() ? second.toDate().secondsSinceEpoch() : second.toReal());
    }
    return path + ": " + xesd_to_notation_string(first) + " against " + xesd_to_notation_string(second) + reals;
}
} // namespace

void requireEqual(const XeSD& first, const XeSD& second, const char* what, double realTolerance)
{
    if (!sameValue(first, second, realTolerance))
    {
        std::fprintf(stderr, "fuzz invariant failed: %s\n  at %s\n  first:  %s\n  second: %s\n", what,
                     firstDifference(first, second, "value").c_str(), xesd_to_notation_string(first).c_str(),
                     xesd_to_notation_string(second).c_str());
        std::fflush(stderr);
        std::abort();
    }
}

const std::string& scratchPath(const std::string& name)
{
    static std::map<std::string, std::string> paths;
    auto found = paths.find(name);
    if (found != paths.end())
    {
        return found->second;
    }
    if (scratchFolder().empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/xefuzz-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
        scratchFolder() = pattern;
        std::atexit(removeScratch);
    }
    return paths.emplace(name, (scratchFolder() / name).string()).first->second;
}

void writeScratch(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    require(static_cast<bool>(out), "cannot write the scratch file");
}
bool sameValue(const XeSD& first, const XeSD& second, double realTolerance)
{
    if (first.type() != second.type())
    {
        return false;
    }
    if (first.isDate())
    {
        // Text keeps hundredths of a second, and writes every moment it
        // cannot hold as the epoch.
        const XeDate a = first.toDate();
        const XeDate b = second.toDate();
        return std::fabs(a.secondsSinceEpoch() - b.secondsSinceEpoch()) < 0.01 || a.asString() == b.asString();
    }
    if (first.isReal())
    {
        const double a = first.toReal();
        const double b = second.toReal();
        return a == b || (std::isnan(a) && std::isnan(b)) ||
               std::fabs(a - b) <= realTolerance * std::max(std::fabs(a), std::fabs(b));
    }
    if (first.isArray())
    {
        if (first.size() != second.size())
        {
            return false;
        }
        for (size_t i = 0; i < first.size(); ++i)
        {
            if (!sameValue(first.at(i), second.at(i), realTolerance))
            {
                return false;
            }
        }
        return true;
    }
    if (first.isMap())
    {
        if (first.size() != second.size())
        {
            return false;
        }
        for (auto a = first.mapBegin(), b = second.mapBegin(); a != first.mapEnd(); ++a, ++b)
        {
            if (a->first != b->first || !sameValue(a->second, b->second, realTolerance))
            {
                return false;
            }
        }
        return true;
    }
    return xesd_equals(first, second);
}

bool hasKnownRoundTripGap(const XeSD& value, SDForm form)
{
    // The XML reader skips an entry whose key is empty, as its definition
    // asks (a value with no key to go under is ignored, like a value inside
    // a scalar); the writer still writes "<key></key>" for it. Every other value
    // comes back from every form.
    if (form != SDForm::XML)
    {
        return false;
    }
    if (value.isArray())
    {
        for (auto it = value.arrayBegin(); it != value.arrayEnd(); ++it)
        {
            if (hasKnownRoundTripGap(*it, form))
            {
                return true;
            }
        }
    }
    else if (value.isMap())
    {
        for (auto it = value.mapBegin(); it != value.mapEnd(); ++it)
        {
            if (it->first.empty() || hasKnownRoundTripGap(it->second, form))
            {
                return true;
            }
        }
    }
    return false;
}

namespace
{
XePointer<XeSDParser> makeParser(SDForm form)
{
    switch (form)
    {
    case SDForm::Notation:
        return XePointer<XeSDParser>(new XeSDNotationParser);
    case SDForm::Binary:
        return XePointer<XeSDParser>(new XeSDBinaryParser);
    case SDForm::XML:
        break;
    }
    return XePointer<XeSDParser>(new XeSDXMLParser(false));
}

std::string formatAs(SDForm form, const XeSD& value, int32_t options)
{
    std::ostringstream out;
    // Reals keep every bit only at full precision; the formatters take the
    // stream's precision as the caller's choice.
    out.precision(std::numeric_limits<double>::max_digits10);
    switch (form)
    {
    case SDForm::Notation:
        XeSDNotationFormatter().format(value, out, options);
        break;
    case SDForm::Binary:
        XeSDBinaryFormatter().format(value, out, options);
        break;
    case SDForm::XML:
        XeSDXMLFormatter().format(value, out, options);
        break;
    }
    return out.str();
}

int32_t parseAs(SDForm form, std::string_view bytes, int64_t limit, XeSD& value)
{
    std::istringstream in{std::string(bytes)};
    return makeParser(form)->parse(in, value, limit);
}
} // namespace

XeSD checkSDForm(SDForm form, std::string_view bytes, int32_t options)
{
    XeSD unlimited;
    const int32_t count = parseAs(form, bytes, XeSDSerialize::UNLIMITED, unlimited);

    XeSD exact;
    const int32_t exactCount = parseAs(form, bytes, static_cast<int64_t>(bytes.size()), exact);
    require((count > 0) == (exactCount > 0), "a limit of the whole input changed whether it parses");
    if (count > 0)
    {
        requireEqual(unlimited, exact, "a limit of the whole input changed the value");
    }

    XeSD cut;
    parseAs(form, bytes, static_cast<int64_t>(bytes.size() / 2), cut);

    if (count <= 0)
    {
        return XeSD();
    }
    const std::string text = formatAs(form, unlimited, options);
    XeSD again;
    const bool reparsed = parseAs(form, text, XeSDSerialize::UNLIMITED, again) > 0;
    if (!hasKnownRoundTripGap(unlimited, form))
    {
        require(reparsed, "formatted value does not parse");
        requireEqual(unlimited, again, "parse, format, parse changed the value");
    }
    return unlimited;
}
bool readValue(std::string_view bytes, XeSD& value)
{
    std::istringstream in{std::string(bytes)};
    return XeSDSerialize::deserialize(value, in, static_cast<int64_t>(bytes.size()));
}

std::string deflated(std::string_view bytes, bool gzip)
{
    z_stream zs{};
    require(deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) == Z_OK,
            "zlib could not start");
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    require(result == Z_STREAM_END, "zlib could not compress the input");
    return out;
}
} // namespace xefuzz
