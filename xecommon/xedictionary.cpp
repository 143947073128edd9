#include "xedictionary.h"

#include <cctype>

namespace
{
std::string capitalize(const std::string& name)
{
    std::string out = name;
    bool startOfWord = true;
    for (char& c : out)
    {
        if (c == '-' || c == '_')
        {
            c = ' ';
        }
        if (startOfWord)
        {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        startOfWord = c == ' ';
    }
    return out;
}
} // namespace

XeDictionaryEntry::XeDictionaryEntry(const std::string& name)
    : mName(name), mCapitalizedName(capitalize(name))
{
}
