#pragma once

// An ordered list of (name, value) pairs, duplicates allowed, shared by
// reference. Names compare byte for byte; reply headers arrive with
// lower-case names.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XeCore
{
class HttpHeaders
{
public:
    typedef std::shared_ptr<HttpHeaders> ptr_t;
    typedef std::pair<std::string, std::string> header_t;
    typedef std::vector<header_t> container_t;
    typedef container_t::const_iterator const_iterator;
    typedef container_t::const_reverse_iterator const_reverse_iterator;

    HttpHeaders() = default;
    HttpHeaders(const HttpHeaders&) = delete;
    HttpHeaders& operator=(const HttpHeaders&) = delete;

    void append(const std::string& name, const std::string& value);
    void append(const char* name, const char* value);
    void clear() { mHeaders.clear(); }

    // The value of the last pair with this name, or null.
    const std::string* find(const std::string& name) const;
    // Removes the first pair with this name, if any.
    void remove(const std::string& name);

    std::size_t size() const { return mHeaders.size(); }
    bool empty() const { return mHeaders.empty(); }
    const_iterator begin() const { return mHeaders.begin(); }
    const_iterator end() const { return mHeaders.end(); }
    const_reverse_iterator rbegin() const { return mHeaders.rbegin(); }
    const_reverse_iterator rend() const { return mHeaders.rend(); }

private:
    container_t mHeaders;
};
} // namespace XeCore
