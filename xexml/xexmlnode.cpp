#include "xexmlnode.h"

#include "xeerror.h"
#include "xefile.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <string_view>

// Settings and UI layout files hold a few thousand distinct names.
XeStringTable gStringTable(16384);

bool XeXMLNode::sUnquoteStrings = true;

XeXMLNode::XeXMLNode() = default;

XeXMLNode::XeXMLNode(const char* name, bool is_attribute)
    : mIsAttribute(is_attribute), mName(gStringTable.internEntry(name))
{
}

XeXMLNode::XeXMLNode(XeXMLName name, bool is_attribute) : mIsAttribute(is_attribute), mName(name)
{
}

XeXMLNode::~XeXMLNode()
{
    // Siblings hold each other in both directions; cutting the links first
    // lets every child go with its last reference, and keeps a long sibling
    // list from being released recursively.
    if (mChildren)
    {
        for (auto& [name, child] : mChildren->byName)
        {
            child->mParent = nullptr;
            child->mNext = nullptr;
            child->mPrev = nullptr;
        }
        mChildren->head = nullptr;
        mChildren->tail = nullptr;
        mChildren->byName.clear();
        mChildren = nullptr;
    }
    for (auto& [name, attribute] : mAttributes)
    {
        attribute->mParent = nullptr;
        attribute->mNext = nullptr;
        attribute->mPrev = nullptr;
    }
}

XeXMLNodePtr XeXMLNode::createChild(XeXMLName name, bool is_attribute)
{
    XeXMLNodePtr child(new XeXMLNode(name, is_attribute));
    child->mID.clear();
    addChild(child);
    return child;
}

XeXMLNodePtr XeXMLNode::createChild(const char* name, bool is_attribute)
{
    return createChild(gStringTable.internEntry(name), is_attribute);
}

void XeXMLNode::addChild(const XeXMLNodePtr& new_child)
{
    if (!new_child)
    {
        return;
    }
    // The caller's pointer may be the very link that removal clears.
    XeXMLNodePtr child = new_child;
    if (child->mParent)
    {
        if (child->mParent == this)
        {
            return;
        }
        child->mParent->removeChild(child.get());
    }
    child->mParent = this;

    if (child->mIsAttribute)
    {
        auto found = mAttributes.find(child->mName);
        if (found != mAttributes.end())
        {
            removeChild(found->second.get());
        }
        mAttributes.emplace(child->mName, child);
        return;
    }

    if (!mChildren)
    {
        mChildren = new XeXMLChildren;
        mChildren->head = child;
        mChildren->tail = child;
    }
    mChildren->byName.emplace(child->mName, child);
    if (mChildren->tail != child)
    {
        mChildren->tail->mNext = child;
        child->mPrev = mChildren->tail;
        mChildren->tail = child;
    }
}

bool XeXMLNode::removeChild(XeXMLNode* child)
{
    if (!child)
    {
        return false;
    }
    if (child->mIsAttribute)
    {
        auto found = mAttributes.find(child->mName);
        if (found == mAttributes.end())
        {
            return false;
        }
        child->mParent = nullptr;
        mAttributes.erase(found);
        return true;
    }

    if (!mChildren)
    {
        return false;
    }
    auto [first, last] = mChildren->byName.equal_range(child->mName);
    auto entry = std::find_if(first, last, [child](const auto& item) { return item.second.get() == child; });
    if (entry == last)
    {
        return false;
    }
    // Keep the node alive until its links are cut, whoever held it.
    XeXMLNodePtr keep(child);
    if (mChildren->head == child)
    {
        mChildren->head = child->mNext;
    }
    if (mChildren->tail == child)
    {
        mChildren->tail = child->mPrev;
    }
    if (child->mPrev)
    {
        child->mPrev->mNext = child->mNext;
    }
    if (child->mNext)
    {
        child->mNext->mPrev = child->mPrev;
    }
    child->mPrev = nullptr;
    child->mNext = nullptr;
    child->mParent = nullptr;
    mChildren->byName.erase(entry);
    if (mChildren->byName.empty())
    {
        mChildren = nullptr;
    }
    return true;
}

void XeXMLNode::setName(const char* name)
{
    XeXMLName entry = gStringTable.internEntry(name);
    if (mParent)
    {
        XeXMLNodePtr self(this);
        XeXMLNode* parent = mParent;
        parent->removeChild(this);
        mName = entry;
        parent->addChild(self);
    }
    else
    {
        mName = entry;
    }
}

void XeXMLNode::setValue(const std::string& value)
{
    mValue = value;
    if (mType == TYPE_CONTAINER)
    {
        mType = TYPE_UNKNOWN;
    }
}

bool XeXMLNode::getAttribute(const char* name, XeXMLNodePtr& attribute) const
{
    return getAttribute(gStringTable.lookup(name), attribute);
}

bool XeXMLNode::getAttribute(XeXMLName name, XeXMLNodePtr& attribute) const
{
    if (!name)
    {
        return false;
    }
    auto found = mAttributes.find(name);
    if (found == mAttributes.end())
    {
        return false;
    }
    attribute = found->second;
    return true;
}

bool XeXMLNode::hasAttribute(const char* name) const
{
    XeXMLNodePtr ignored;
    return getAttribute(name, ignored);
}

bool XeXMLNode::getChild(const char* name, XeXMLNodePtr& child) const
{
    return getChild(gStringTable.lookup(name), child);
}

bool XeXMLNode::getChild(XeXMLName name, XeXMLNodePtr& child) const
{
    child = nullptr;
    if (!name || !mChildren)
    {
        return false;
    }
    auto found = mChildren->byName.find(name);
    if (found == mChildren->byName.end())
    {
        return false;
    }
    child = found->second;
    return true;
}

void XeXMLNode::getChildren(const char* name, XeXMLNodeList& children) const
{
    getChildren(gStringTable.lookup(name), children);
}

void XeXMLNode::getChildren(XeXMLName name, XeXMLNodeList& children) const
{
    if (!name || !mChildren)
    {
        return;
    }
    auto [first, last] = mChildren->byName.equal_range(name);
    for (auto it = first; it != last; ++it)
    {
        children.emplace(name->mString, it->second);
    }
}

XeXMLNodePtr XeXMLNode::getFirstChild() const
{
    return mChildren ? mChildren->head : XeXMLNodePtr();
}

// ---- Parsing ----

// What the expat handlers share during one parse.
struct XeXMLParseState
{
    XML_Parser parser = nullptr;
    XeXMLNode* current = nullptr;
    int depth = 0;
    bool tooDeep = false;
};

namespace
{
// The C library's "%d": optional white space and sign, then digits. Values
// beyond the int range are clamped rather than left undefined.
bool scan_int(const char* text, int& value)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-')
    {
        negative = *text == '-';
        ++text;
    }
    if (*text < '0' || *text > '9')
    {
        return false;
    }
    long long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        magnitude = std::min<long long>(magnitude * 10 + (*text - '0'), 1LL << 32);
    }
    long long signed_value = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(signed_value, INT_MIN, INT_MAX));
    return true;
}

// "%d.%d": true when at least the first number was read.
bool scan_version(const char* text, int& major, int& minor)
{
    major = 0;
    minor = 0;
    if (!scan_int(text, major))
    {
        return false;
    }
    const char* dot = text;
    while (*dot == ' ' || (*dot >= '\t' && *dot <= '\r') || *dot == '+' || *dot == '-')
    {
        ++dot;
    }
    while (*dot >= '0' && *dot <= '9')
    {
        ++dot;
    }
    if (*dot == '.')
    {
        scan_int(dot + 1, minor);
    }
    return true;
}

XeXMLNode::ValueType type_from_word(std::string_view word, XeXMLNode::ValueType current)
{
    static constexpr std::pair<std::string_view, XeXMLNode::ValueType> kTypes[] = {
        {"boolean", XeXMLNode::TYPE_BOOLEAN}, {"integer", XeXMLNode::TYPE_INTEGER},
        {"float", XeXMLNode::TYPE_FLOAT},     {"string", XeXMLNode::TYPE_STRING},
        {"uuid", XeXMLNode::TYPE_UUID},       {"noderef", XeXMLNode::TYPE_NODEREF},
    };
    for (const auto& [text, type] : kTypes)
    {
        if (word == text)
        {
            return type;
        }
    }
    return current;
}

void apply_declared_attribute(XeXMLNode& node, std::string_view name, const char* value)
{
    int number = 0;
    if (name == "id")
    {
        node.mID = value;
    }
    else if (name == "version")
    {
        int minor = 0;
        if (scan_version(value, number, minor))
        {
            node.mVersionMajor = static_cast<uint32_t>(number);
            node.mVersionMinor = static_cast<uint32_t>(minor);
        }
    }
    else if (name == "size" || name == "length")
    {
        if (scan_int(value, number))
        {
            node.mLength = static_cast<uint32_t>(number);
        }
    }
    else if (name == "precision")
    {
        if (scan_int(value, number))
        {
            node.mPrecision = static_cast<uint32_t>(number);
        }
    }
    else if (name == "type")
    {
        node.mType = type_from_word(value, node.mType);
    }
    else if (name == "encoding")
    {
        std::string_view word(value);
        if (word == "decimal")
        {
            node.mEncoding = XeXMLNode::ENCODING_DECIMAL;
        }
        else if (word == "hex")
        {
            node.mEncoding = XeXMLNode::ENCODING_HEX;
        }
    }
}

void XMLCALL StartXMLNode(void* user_data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<XeXMLParseState*>(user_data);
    if (state->tooDeep)
    {
        return;
    }
    if (++state->depth > XeXMLNode::MAX_PARSE_DEPTH)
    {
        state->tooDeep = true;
        XML_StopParser(state->parser, XML_FALSE);
        return;
    }
    XeXMLNodePtr node(new XeXMLNode(name, false));
    node->mID.clear();
    node->mParser = state->parser;
    node->mLineNumber = static_cast<int32_t>(XML_GetCurrentLineNumber(state->parser));

    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2)
    {
        const char* attr_name = attributes[i];
        const char* attr_value = attributes[i + 1];
        apply_declared_attribute(*node, attr_name, attr_value);

        XeXMLNodePtr attribute;
        if (!node->getAttribute(attr_name, attribute))
        {
            attribute = new XeXMLNode(attr_name, true);
            attribute->mLineNumber = static_cast<int32_t>(XML_GetCurrentLineNumber(state->parser));
        }
        attribute->setValue(attr_value);
        node->addChild(attribute);
    }

    state->current->addChild(node);
    state->current = node.get();
}

void XMLCALL EndXMLNode(void* user_data, const XML_Char*)
{
    auto* state = static_cast<XeXMLParseState*>(user_data);
    if (state->tooDeep)
    {
        return;
    }
    --state->depth;
    if (state->current->getParent())
    {
        state->current = state->current->getParent();
    }
}

// Inner text of a run that is one quoted string: backslash escapes a
// backslash or a double quote.
std::string unquote_run(const char* text, int length)
{
    std::string inner;
    for (int i = 1; i < length - 1; ++i)
    {
        if (text[i] == '\\' && (text[i + 1] == '\\' || text[i + 1] == '"'))
        {
            inner.push_back(text[i + 1]);
            ++i;
        }
        else
        {
            inner.push_back(text[i]);
        }
    }
    return inner;
}

void XMLCALL XMLNodeData(void* user_data, const XML_Char* text, int length)
{
    auto* state = static_cast<XeXMLParseState*>(user_data);
    XeXMLNode* node = state->current;
    // Appending in place is setValue of the joined text, without copying the
    // text collected so far for every run. Expat hands an entity reference
    // over as a run of its own, so a lone quote is the text's own character
    // (written as &quot;), not an empty quoted string.
    if (XeXMLNode::sUnquoteStrings && length >= 2 && text[0] == '"' && text[length - 1] == '"')
    {
        node->mValue += unquote_run(text, length);
    }
    else
    {
        node->mValue.append(text, static_cast<size_t>(length));
    }
    if (node->mType == XeXMLNode::TYPE_CONTAINER)
    {
        node->mType = XeXMLNode::TYPE_UNKNOWN;
    }
}
} // namespace

bool XeXMLNode::parseBuffer(const uint8_t* buffer, uint32_t length, XeXMLNodePtr& root,
                            const std::string& file_name)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
    {
        XE_WARNS("XMLNode") << "Could not create an XML parser for " << file_name;
        return false;
    }
    XML_SetElementHandler(parser, StartXMLNode, EndXMLNode);
    XML_SetCharacterDataHandler(parser, XMLNodeData);

    XeXMLNodePtr file_node(new XeXMLNode("XML", false));
    file_node->mParser = parser;
    XeXMLParseState state;
    state.parser = parser;
    state.current = file_node.get();
    XML_SetUserData(parser, &state);

    // Expat counts in int; hand larger buffers over in pieces.
    constexpr uint32_t kPiece = 1u << 30;
    XML_Status status = XML_STATUS_OK;
    uint32_t offset = 0;
    do
    {
        const uint32_t piece = std::min(kPiece, length - offset);
        const bool final = offset + piece == length;
        status = XML_Parse(parser, reinterpret_cast<const char*>(buffer) + offset,
                           static_cast<int>(piece), final ? XML_TRUE : XML_FALSE);
        offset += piece;
    } while (status == XML_STATUS_OK && offset < length);

    if (status != XML_STATUS_OK)
    {
        if (state.tooDeep)
        {
            XE_WARNS("XMLNode") << "XML elements nested deeper than " << MAX_PARSE_DEPTH
                                << " levels on line " << XML_GetCurrentLineNumber(parser)
                                << " in file " << file_name;
        }
        else
        {
            XE_WARNS("XMLNode") << "Error parsing xml error code: "
                                << XML_ErrorString(XML_GetErrorCode(parser)) << " on line "
                                << XML_GetCurrentLineNumber(parser) << ", column "
                                << XML_GetCurrentColumnNumber(parser) << "in file " << file_name;
        }
        XML_ParserFree(parser);
        return false;
    }
    XML_ParserFree(parser);

    XeXMLNodePtr only_child = file_node->getFirstChild();
    if (!only_child || only_child->getNextSibling())
    {
        XE_WARNS("XMLNode") << "Parse failure - wrong number of top-level nodes xml.";
        root = nullptr;
        return false;
    }
    root = only_child;
    return true;
}

bool XeXMLNode::parseFile(const std::string& filename, XeXMLNodePtr& root)
{
    const std::string contents = XeFile::getContents(filename);
    if (contents.empty())
    {
        XE_WARNS("XMLNode") << "no XML file: " << filename;
        root = nullptr;
        return false;
    }
    if (contents.size() > UINT32_MAX)
    {
        XE_WARNS("XMLNode") << "XML file too large: " << filename;
        root = nullptr;
        return false;
    }
    if (!parseBuffer(reinterpret_cast<const uint8_t*>(contents.data()),
                     static_cast<uint32_t>(contents.size()), root, filename))
    {
        root = nullptr;
        return false;
    }
    return true;
}
