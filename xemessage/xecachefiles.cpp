#include "xecachefiles.h"

#include "xeerror.h"
#include "xefile.h"
#include "xeuuid.h"

#include <boost/tokenizer.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>

std::string xe_cache_file_name(const std::string& base, const std::string& ext, const std::string& grid_id,
                               bool production_grid)
{
    if (production_grid)
    {
        return base + "." + ext;
    }
    std::string grid;
    for (const char raw : grid_id)
    {
        const auto c = static_cast<unsigned char>(raw);
        const bool allowed = std::isalnum(c) || c == '-' || c == '_' || c == '.';
        if (!allowed || c >= 0x80 || (c == '.' && !grid.empty() && grid.back() == '.'))
        {
            continue;
        }
        grid.push_back(static_cast<char>(std::tolower(c)));
    }
    // Dots at either end would join the separating dots into "..".
    const std::size_t first = grid.find_first_not_of('.');
    const std::size_t last = grid.find_last_not_of('.');
    grid = first == std::string::npos ? std::string() : grid.substr(first, last - first + 1);
    if (grid.empty())
    {
        // Nothing usable is left: keep other grids apart from the
        // production grid's file all the same.
        grid = "_";
    }
    return base + "." + grid + "." + ext;
}

bool xe_save_cache_file(const std::string& path, const std::function<void(std::ostream&)>& writer)
{
    const std::string temp = path + "." + XeUUID::generateNewID().asString() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
        {
            XE_WARNS() << "Unable to open cache file for writing: " << temp;
            return false;
        }
        writer(out);
        out.flush();
        out.close();
        if (out.fail())
        {
            XE_WARNS() << "Unable to write cache file: " << temp;
            XeFile::remove(temp);
            return false;
        }
    }
    if (XeFile::rename(temp, path) != 0)
    {
        XE_WARNS() << "Unable to replace cache file: " << path;
        XeFile::remove(temp);
        return false;
    }
    return true;
}

bool xe_load_cache_file(const std::string& path, const std::function<bool(std::istream&)>& reader)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
    {
        return false;
    }
    if (!reader(in))
    {
        XE_WARNS() << "Ignoring unreadable cache file " << path;
        return false;
    }
    return true;
}

namespace
{
std::string trim(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
    {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
    {
        --last;
    }
    return text.substr(first, last - first);
}
} // namespace

bool xe_max_age_from_cache_control(const std::string& cache_control, int& max_age)
{
    using tokenizer = boost::tokenizer<boost::char_separator<char>>;
    const tokenizer directives(cache_control, boost::char_separator<char>(","));
    for (const std::string& raw : directives)
    {
        const std::string directive = trim(raw);
        if (directive.rfind("max-age", 0) != 0)
        {
            continue;
        }
        const tokenizer parts(directive, boost::char_separator<char>("="));
        auto part = parts.begin();
        if (part == parts.end() || trim(*part) != "max-age")
        {
            return false;
        }
        if (++part == parts.end())
        {
            return false;
        }
        const std::string value = trim(*part);
        if (value == "0")
        {
            max_age = 0;
            return true;
        }
        const long parsed = std::strtol(value.c_str(), nullptr, 10);
        if (parsed >= 1 && parsed <= 2147483646L)
        {
            max_age = static_cast<int>(parsed);
            return true;
        }
        return false;
    }
    return false;
}
