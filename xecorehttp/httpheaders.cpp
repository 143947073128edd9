#include "httpheaders.h"

#include <algorithm>

namespace XeCore
{
void HttpHeaders::append(const std::string& name, const std::string& value)
{
    mHeaders.emplace_back(name, value);
}

void HttpHeaders::append(const char* name, const char* value)
{
    mHeaders.emplace_back(name ? name : "", value ? value : "");
}

const std::string* HttpHeaders::find(const std::string& name) const
{
    const auto it = std::find_if(mHeaders.rbegin(), mHeaders.rend(),
                                 [&](const header_t& header) { return header.first == name; });
    return it == mHeaders.rend() ? nullptr : &it->second;
}

void HttpHeaders::remove(const std::string& name)
{
    const auto it = std::find_if(mHeaders.begin(), mHeaders.end(),
                                 [&](const header_t& header) { return header.first == name; });
    if (it != mHeaders.end())
    {
        mHeaders.erase(it);
    }
}
} // namespace XeCore
