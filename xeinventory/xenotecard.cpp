#include "xenotecard.h"

#include "xeerror.h"
#include "xelegacytext.h"
#include "xestreamtools.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace
{
// Matches a literal; white space before it is skipped unless the literal
// itself starts with white space (a line feed after a number must be
// matched, not skipped).
bool expect(std::istream& input, const char* literal)
{
    if (!std::isspace(static_cast<unsigned char>(literal[0])))
    {
        input >> std::ws;
    }
    return !streamExpectText(input, literal).fail();
}

// A literal, a number after it, then a line feed.
template <class T> bool expectNumberLine(std::istream& input, const char* literal, T& number)
{
    return expect(input, literal) && static_cast<bool>(input >> number) && expect(input, "\n");
}

// The number in a "Text length <n>" line.
bool parseTextLength(const std::string& line, std::int32_t& length)
{
    std::istringstream fields(line);
    std::string text;
    std::string word;
    if (!(fields >> text >> word) || text != "Text" || word != "length")
    {
        return false;
    }
    std::string number;
    fields >> number;
    const std::optional<std::int32_t> parsed = xe_parse_s32(number);
    length = parsed.value_or(0);
    return parsed.has_value();
}
} // namespace

XeNotecard::XeNotecard(std::int32_t max_text_length) : mMaxText(max_text_length) {}

bool XeNotecard::exportEmbeddedItemsStream(std::ostream& output) const
{
    output << "XeEmbeddedItems version 1\n{\n";
    output << "count " << mItems.size() << "\n";
    for (std::size_t index = 0; index < mItems.size(); ++index)
    {
        const XePointer<XeInventoryItem>& item = mItems[index];
        if (item.isNull())
        {
            continue; // empty slots still take their position
        }
        output << "{\n";
        output << "ext char index " << index << "\n";
        if (!item->exportLegacyStream(output, true))
        {
            return false;
        }
        output << "}\n";
    }
    output << "}\n";
    return true;
}

bool XeNotecard::exportStream(std::ostream& output) const
{
    output << "Marrow text version 2\n{\n";
    if (!exportEmbeddedItemsStream(output))
    {
        return false;
    }
    output << "Text length " << mText.size() << "\n";
    output << mText << "}\n";
    return true;
}

bool XeNotecard::importEmbeddedItemsStream(std::istream& input)
{
    if (!expectNumberLine(input, "XeEmbeddedItems version", mEmbeddedVersion))
    {
        XE_WARNS() << "Invalid Marrow text file header";
        return false;
    }
    if (mEmbeddedVersion != 1)
    {
        XE_WARNS() << "Invalid XeEmbeddedItems version: " << mEmbeddedVersion;
        return false;
    }
    if (!expect(input, "{\n"))
    {
        XE_WARNS() << "Invalid Marrow text file format: missing {";
        return false;
    }
    std::int32_t count = 0;
    if (!expectNumberLine(input, "count ", count))
    {
        XE_WARNS() << "Invalid XeEmbeddedItems count";
        return false;
    }
    if (count < 0)
    {
        XE_WARNS() << "Invalid XeEmbeddedItems count value: " << count;
        return false;
    }
    // The count comes from the asset: nothing is sized by it, and each item
    // must be read before the next is tried. Writers count empty slots but
    // write no entry for them, so the block may close before the count is
    // reached.
    for (std::int32_t i = 0; i < count; ++i)
    {
        if ((input >> std::ws).peek() == '}')
        {
            break;
        }
        if (!expect(input, "{\n"))
        {
            XE_WARNS() << "Invalid XeEmbeddedItems file format: missing {";
            return false;
        }
        std::uint32_t index = 0;
        if (!expectNumberLine(input, "ext char index ", index))
        {
            XE_WARNS() << "Invalid XeEmbeddedItems file format: missing ext char index";
            return false;
        }
        if (!expect(input, "inv_item\t0\n"))
        {
            XE_WARNS() << "Invalid XeEmbeddedItems file format: missing inv_item";
            return false;
        }
        XePointer<XeInventoryItem> item = new XeInventoryItem();
        if (!item->importLegacyStream(input))
        {
            XE_INFOS() << "notecard import failed";
            return false;
        }
        mItems.push_back(item);
        if (!expect(input, "}\n"))
        {
            XE_WARNS() << "Invalid XeEmbeddedItems file format: missing }";
            return false;
        }
    }
    if (!expect(input, "}\n"))
    {
        XE_WARNS() << "Invalid XeEmbeddedItems file format: missing }";
        return false;
    }
    return true;
}

bool XeNotecard::importStream(std::istream& input)
{
    if (!expectNumberLine(input, "Marrow text version ", mVersion))
    {
        XE_WARNS() << "Invalid Marrow text file header ";
        return false;
    }
    if (mVersion != 1 && mVersion != 2)
    {
        XE_WARNS() << "Invalid Marrow text file version: " << mVersion;
        return false;
    }
    if (!expect(input, "{\n"))
    {
        XE_WARNS() << "Invalid Marrow text file format";
        return false;
    }
    if (!importEmbeddedItemsStream(input))
    {
        return false;
    }

    std::string line;
    std::int32_t length = 0;
    if (!xe_read_legacy_line(input, line, XeInventoryObject::MAX_LINE_CHARS) ||
        !parseTextLength(line, length))
    {
        XE_WARNS() << "Invalid Marrow text length field";
        return false;
    }
    if (length < 0 || length > mMaxText)
    {
        XE_WARNS() << "Invalid Marrow text length: " << length;
        return false;
    }

    // Read in pieces, so that memory follows the bytes that really arrive.
    std::string text;
    constexpr std::int64_t PIECE = 65536;
    while (static_cast<std::int64_t>(text.size()) < length && !input.bad())
    {
        const std::int64_t want =
            std::min<std::int64_t>(PIECE, length - static_cast<std::int64_t>(text.size()));
        const std::size_t had = text.size();
        text.resize(had + static_cast<std::size_t>(want));
        const std::int64_t got = readFully(input, text.data() + had, want);
        text.resize(had + static_cast<std::size_t>(got));
        if (got < want)
        {
            break;
        }
    }
    if (static_cast<std::int64_t>(text.size()) < length || input.fail())
    {
        XE_WARNS() << "Invalid Marrow text: text shorter than text length: " << length;
        return false;
    }
    // The text ends at its first zero byte.
    mText = text.substr(0, text.find('\0'));
    return true;
}
