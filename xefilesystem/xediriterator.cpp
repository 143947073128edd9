#include "xediriterator.h"

#include "xeerror.h"
#include "xeregex.h"

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

namespace fs = boost::filesystem;

class XeDirIterator::Impl
{
public:
    Impl(const std::string& dirname, const std::string& mask);
    bool next(std::string& fname);

private:
    boost::regex mFilterExp;
    fs::directory_iterator mIter;
    bool mIsValid = false;
};

XeDirIterator::Impl::Impl(const std::string& dirname, const std::string& mask)
{
    // Paths are UTF-8 throughout; on this platform they go to the system as
    // they are.
    const fs::path dir_path(dirname);
    try
    {
        if (!fs::is_directory(dir_path))
        {
            XE_WARNS() << "Invalid path: \"" << dir_path.string() << "\"";
            return;
        }
        mIter = fs::directory_iterator(dir_path);
    }
    catch (const fs::filesystem_error& err)
    {
        XE_WARNS() << err.what();
        return;
    }

    bool mask_ok = true;
    const std::string exp = glob_to_regex(mask, &mask_ok);
    if (!mask_ok)
    {
        return;
    }
    try
    {
        mFilterExp.assign(exp);
        mIsValid = true;
    }
    catch (const boost::regex_error& err)
    {
        XE_WARNS() << "\"" << exp << "\" is not a valid regular expression: " << err.what();
    }
}

bool XeDirIterator::Impl::next(std::string& fname)
{
    fname.clear();
    if (!mIsValid)
    {
        XE_WARNS() << "The iterator is not correctly initialized.";
        return false;
    }

    bool found = false;
    try
    {
        const fs::directory_iterator end;
        while (mIter != end && !found)
        {
            const std::string name = mIter->path().filename().string();
            boost::smatch match;
            if (xe_regex_match(name, match, mFilterExp))
            {
                fname = name;
                found = true;
            }
            ++mIter;
        }
    }
    catch (const fs::filesystem_error& err)
    {
        XE_WARNS() << err.what();
        // A listing that broke off stays at its end.
        mIter = fs::directory_iterator();
    }
    return found;
}

XeDirIterator::XeDirIterator(const std::string& dirname, const std::string& mask)
    : mImpl(new Impl(dirname, mask))
{
}

XeDirIterator::~XeDirIterator()
{
    delete mImpl;
}

bool XeDirIterator::next(std::string& fname)
{
    return mImpl->next(fname);
}

std::string glob_to_regex(const std::string& glob, bool* ok)
{
    if (ok)
    {
        *ok = true;
    }
    std::string regex;
    regex.reserve(glob.size() * 2);
    int braces = 0;
    bool escaped = false;
    bool square_brace_open = false;

    for (size_t i = 0; i < glob.size(); ++i)
    {
        const char c = glob[i];
        switch (c)
        {
        case '*':
            if (i == 0)
            {
                regex += "[^.].*";
            }
            else
            {
                regex += escaped ? "*" : ".*";
            }
            break;
        case '?':
            regex += escaped ? '?' : '.';
            break;
        case '{':
            ++braces;
            regex += '(';
            break;
        case '}':
            if (braces == 0)
            {
                // Masks are built from names users choose (presets,
                // conversations): a stray brace is refused, not fatal.
                XE_WARNS() << "glob_to_regex: Closing brace without an equivalent opening brace: " << glob;
                if (ok)
                {
                    *ok = false;
                }
                return std::string();
            }
            --braces;
            regex += ')';
            break;
        case ',':
            regex += braces ? '|' : ',';
            break;
        case '!':
            regex += square_brace_open ? '^' : '!';
            break;
        case '$':
        case '(':
        case ')':
        case '+':
        case '.':
        case '^':
        case '|':
            regex += '\\';
            regex += c;
            break;
        default:
            regex += c;
            break;
        }
        escaped = c == '\\';
        square_brace_open = c == '[';
    }

    if (braces)
    {
        XE_WARNS() << "glob_to_regex: Unterminated brace expression: " << glob;
        if (ok)
        {
            *ok = false;
        }
        return std::string();
    }
    return regex;
}
