#include "xetemplatetokenizer.h"

#include "xeerror.h"

XeTemplateTokenizer::XeTemplateTokenizer(const std::string& contents)
{
    std::uint32_t line = 1;
    std::size_t pos = 0;
    while (pos <= contents.size())
    {
        // Every CR and every LF ends a line, so CR LF ends two.
        std::size_t end = contents.find_first_of("\r\n", pos);
        if (end == std::string::npos)
        {
            end = contents.size();
        }
        std::size_t at = pos;
        while (at < end)
        {
            std::size_t word = contents.find_first_not_of(" \t", at);
            if (word == std::string::npos || word >= end)
            {
                break;
            }
            std::size_t stop = contents.find_first_of(" \t\r\n", word);
            if (stop == std::string::npos || stop > end)
            {
                stop = end;
            }
            if (contents[word] == '/')
            {
                break;
            }
            mTokens.push_back({contents.substr(word, stop - word), line});
            at = stop;
        }
        pos = end + 1;
        ++line;
    }
}

bool XeTemplateTokenizer::want(const std::string& token)
{
    if (atEOF())
    {
        return false;
    }
    inc();
    if (atEOF())
    {
        return false;
    }
    if (get() == token)
    {
        return true;
    }
    dec();
    return false;
}

void XeTemplateTokenizer::inc()
{
    if (atEOF())
    {
        error("trying to increment token of EOF");
    }
    if (!mStarted)
    {
        mStarted = true;
        return;
    }
    ++mCurrent;
}

void XeTemplateTokenizer::dec()
{
    if (mCurrent == 0)
    {
        if (mStarted)
        {
            mStarted = false;
            return;
        }
        error("trying to decrement past beginning of file");
    }
    --mCurrent;
}

std::string XeTemplateTokenizer::get() const
{
    if (atEOF())
    {
        error("trying to get EOF");
    }
    return mTokens[mCurrent].text;
}

std::string XeTemplateTokenizer::next()
{
    inc();
    return get();
}

std::uint32_t XeTemplateTokenizer::line() const
{
    return atEOF() ? 0 : mTokens[mCurrent].line;
}

bool XeTemplateTokenizer::wantEOF()
{
    if (atEOF())
    {
        return true;
    }
    inc();
    if (atEOF())
    {
        return true;
    }
    dec();
    return false;
}

void XeTemplateTokenizer::error(const std::string& message) const
{
    if (atEOF())
    {
        XE_ERRS() << "Unexpected end of file: " << message;
    }
    XE_ERRS() << "Problem parsing message template at line " << line() << ", with token '"
              << mTokens[mCurrent].text << "' : " << message;
}
