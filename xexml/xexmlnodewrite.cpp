// Writing a node tree back as XML text: one line per attribute, children
// indented four spaces deeper than their parent.

#include "xexmlnode.h"

#include "xeerror.h"
#include "xesdxmlformatter.h"

#include <cstring>
#include <ostream>
#include <sstream>

namespace
{
const char* type_word(XeXMLNode::ValueType type)
{
    switch (type)
    {
    case XeXMLNode::TYPE_BOOLEAN:
        return "boolean";
    case XeXMLNode::TYPE_INTEGER:
        return "integer";
    case XeXMLNode::TYPE_FLOAT:
        return "float";
    case XeXMLNode::TYPE_STRING:
        return "string";
    case XeXMLNode::TYPE_UUID:
        return "uuid";
    case XeXMLNode::TYPE_NODEREF:
        return "noderef";
    default:
        return nullptr;
    }
}

// Attributes whose meaning the decoration lines already carry.
bool is_decoration_name(const char* name)
{
    static constexpr const char* kNames[] = {"id", "type", "encoding", "precision", "version", "length"};
    for (const char* decoration : kNames)
    {
        if (std::strcmp(name, decoration) == 0)
        {
            return true;
        }
    }
    return false;
}
} // namespace

void XeXMLNode::writeXmlHeader(std::FILE* file)
{
    std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n", file);
}

bool XeXMLNode::writeToFile(std::FILE* file, const std::string& indent, bool use_type_decorations)
{
    std::ostringstream stream;
    writeToStream(stream, indent, use_type_decorations);
    const std::string text = stream.str();
    const size_t written = std::fwrite(text.data(), 1, text.size(), file);
    if (written != text.size())
    {
        XE_WARNS() << "Short write";
        return false;
    }
    return true;
}

void XeXMLNode::writeToStream(std::ostream& stream, const std::string& indent, bool use_type_decorations)
{
    // The opening tag's lines are collected first: its last line ends with
    // ">" or " />" instead of a line feed.
    std::string head = indent + "<" + getNameText() + "\n";
    auto add_line = [&](const char* name, const std::string& value) {
        head += indent + " " + name + "=\"" + value + "\"\n";
    };

    if (use_type_decorations)
    {
        if (!mID.empty())
        {
            add_line("id", escapeXmlText(mID));
        }
        if (const char* word = type_word(mType))
        {
            add_line("type", word);
        }
        if (mEncoding == ENCODING_DECIMAL)
        {
            add_line("encoding", "decimal");
        }
        else if (mEncoding == ENCODING_HEX)
        {
            add_line("encoding", "hex");
        }
        if (mType == TYPE_INTEGER || mType == TYPE_FLOAT)
        {
            add_line("precision", std::to_string(mPrecision));
        }
        if (mVersionMajor != 0 || mVersionMinor != 0)
        {
            add_line("version", std::to_string(mVersionMajor) + "." + std::to_string(mVersionMinor));
        }
        if (mLength != 0)
        {
            add_line("length", std::to_string(mLength));
        }
    }

    for (const auto& [name, attribute] : mAttributes)
    {
        if (use_type_decorations && is_decoration_name(name->mString))
        {
            continue;
        }
        add_line(name->mString, escapeXmlText(attribute->mValue));
    }

    head.pop_back();
    stream << head;

    if (!mChildren && mValue.empty())
    {
        stream << " />\n";
        return;
    }
    stream << ">\n";
    const std::string child_indent = indent + "    ";
    for (XeXMLNodePtr child = getFirstChild(); child; child = child->getNextSibling())
    {
        child->writeToStream(stream, child_indent, use_type_decorations);
    }
    if (!mValue.empty())
    {
        stream << child_indent << escapeXmlText(getContentText()) << "\n";
    }
    stream << indent << "</" << getNameText() << ">\n";
}

std::string XeXMLNode::escapeXmlText(const std::string& text)
{
    // The same five entities as the XeSD XML form.
    return XeSDXMLFormatter::escapeString(text);
}
