#pragma once

// Regular expressions over Boost.Regex that never throw at the caller.
//
// Matching can fail at run time: an expression that did not compile (built
// with boost::regex::no_except), or one whose matching grows beyond the
// engine's limits on some text. Much of what is matched here comes from
// outside (names, URLs, chat text, user-entered patterns), so such a failure
// is logged as a warning naming the expression and the text, and counts as
// no match.

#include <boost/regex.hpp>

#include <exception>
#include <string>

// Logs one failed regular-expression operation; action is "matching",
// "searching" or "replacing".
void xe_regex_log_failure_(const char* action, const std::string& expression, const char* reason,
                           const std::string& text);

namespace xe_regex_detail
{
// The text as the log shows it; a C string is read up to its first null.
inline std::string textOf(const std::string& text)
{
    return text;
}
inline std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

template <typename R>
std::string expressionOf(const R& regex)
{
    return std::string(regex.str());
}
} // namespace xe_regex_detail

// True when the expression matches the whole text; match receives the whole
// match and then the groups in order.
template <typename S, typename M, typename R>
bool xe_regex_match(const S& text, M& match, const R& regex,
                    boost::regex_constants::match_flag_type flags = boost::regex_constants::match_default)
{
    try
    {
        return boost::regex_match(text, match, regex, flags);
    }
    catch (const std::exception& err)
    {
        xe_regex_log_failure_("matching", xe_regex_detail::expressionOf(regex), err.what(),
                              xe_regex_detail::textOf(text));
        return false;
    }
}

// Match results point into the text: a temporary text would leave them
// dangling.
template <typename M, typename R>
bool xe_regex_match(const std::string&& text, M& match, const R& regex,
                    boost::regex_constants::match_flag_type flags = boost::regex_constants::match_default) = delete;

template <typename S, typename R>
bool xe_regex_match(const S& text, const R& regex,
                    boost::regex_constants::match_flag_type flags = boost::regex_constants::match_default)
{
    try
    {
        return boost::regex_match(text, regex, flags);
    }
    catch (const std::exception& err)
    {
        xe_regex_log_failure_("matching", xe_regex_detail::expressionOf(regex), err.what(),
                              xe_regex_detail::textOf(text));
        return false;
    }
}

// True when the expression matches anywhere in the text; match receives the
// first match and its groups.
template <typename S, typename M, typename R>
bool xe_regex_search(const S& text, M& match, const R& regex,
                     boost::regex_constants::match_flag_type flags = boost::regex_constants::match_default)
{
    try
    {
        return boost::regex_search(text, match, regex, flags);
    }
    catch (const std::exception& err)
    {
        xe_regex_log_failure_("searching", xe_regex_detail::expressionOf(regex), err.what(),
                              xe_regex_detail::textOf(text));
        return false;
    }
}

template <typename M, typename R>
bool xe_regex_search(const std::string&& text, M& match, const R& regex,
                     boost::regex_constants::match_flag_type flags = boost::regex_constants::match_default) = delete;

template <typename S, typename R>
bool xe_regex_search(const S& text, const R& regex,
                     boost::regex_constants::match_flag_type flags = boost::regex_constants::match_default)
{
    try
    {
        return boost::regex_search(text, regex, flags);
    }
    catch (const std::exception& err)
    {
        xe_regex_log_failure_("searching", xe_regex_detail::expressionOf(regex), err.what(),
                              xe_regex_detail::textOf(text));
        return false;
    }
}

// The text written when a replacement fails: it is not a usable result, and
// callers must not store it in place of the text.
inline constexpr const char* XE_REGEX_FAIL = "regexfail";

// The text with every match replaced by the format, Perl style ("$&" the
// whole match, "$1".."$9" the groups); XE_REGEX_FAIL when replacing fails.
template <typename R>
std::string xe_regex_replace(const std::string& text, const R& regex, const std::string& format,
                             boost::regex_constants::match_flag_type flags = boost::regex_constants::format_default)
{
    try
    {
        return boost::regex_replace(text, regex, format, flags);
    }
    catch (const std::exception& err)
    {
        xe_regex_log_failure_("replacing", xe_regex_detail::expressionOf(regex), err.what(), text);
        return XE_REGEX_FAIL;
    }
}
