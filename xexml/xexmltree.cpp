#include "xexmltree.h"

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xeerror.h"
#include "xequaternion.h"
#include "xestringutil.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"

#include <cctype>
#include <limits>

namespace
{
// Attribute names of every tree, for the whole run; never emptied, so the
// handles the fast getters take stay valid.
XeStringInternTable& attributeNameTable()
{
    static XeStringInternTable table(1024);
    return table;
}

// Reads an integer through the 32-bit parser and accepts it only within the
// range of the narrower type.
template <typename N> bool parseNarrowInteger(const std::string& text, N& value)
{
    int32_t read = 0;
    if (!XeStringUtil::parseS32(text, read) || read < std::numeric_limits<N>::min() ||
        read > std::numeric_limits<N>::max())
    {
        return false;
    }
    value = static_cast<N>(read);
    return true;
}

void trimContents(std::string& text)
{
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
    {
        ++first;
    }
    size_t last = text.size();
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
    {
        --last;
    }
    std::string trimmed;
    trimmed.reserve(last - first);
    for (size_t i = first; i < last; ++i)
    {
        if (text[i] != '\r')
        {
            trimmed.push_back(text[i]);
        }
    }
    text.swap(trimmed);
}
} // namespace

// ---------------------------------------------------------------------------
// XeXmlTreeNode

XeXmlTreeNode::XeXmlTreeNode(const std::string& name, XeXmlTreeNode* parent, XeXmlTree* tree)
    : mName(name), mParent(parent), mTree(tree)
{
    mNamedChildCursor = {mChildIndex.end(), mChildIndex.end()};
}

XeXmlTreeNode::~XeXmlTreeNode()
{
    // Deep documents would overflow the stack if each node destroyed its
    // children recursively: the subtree is flattened and freed a node at a
    // time.
    std::vector<std::unique_ptr<XeXmlTreeNode>> pending = std::move(mChildren);
    mChildren.clear();
    while (!pending.empty())
    {
        std::unique_ptr<XeXmlTreeNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->mChildren)
        {
            pending.push_back(std::move(child));
        }
        node->mChildren.clear();
    }
}

XeXmlTreeNode* XeXmlTreeNode::getFirstChild()
{
    mChildCursor = 0;
    return getNextChild();
}

XeXmlTreeNode* XeXmlTreeNode::getNextChild()
{
    if (mChildCursor >= mChildren.size())
    {
        return nullptr;
    }
    return mChildren[mChildCursor++].get();
}

XeXmlTreeNode* XeXmlTreeNode::getChildByName(const std::string& name)
{
    const XeInternedString handle = mTree ? mTree->mNodeNames->find(name) : nullptr;
    if (!handle)
    {
        mNamedChildCursor = {mChildIndex.end(), mChildIndex.end()};
        return nullptr;
    }
    mNamedChildCursor = mChildIndex.equal_range(handle);
    return getNextNamedChild();
}

XeXmlTreeNode* XeXmlTreeNode::getNextNamedChild()
{
    if (mNamedChildCursor.first == mNamedChildCursor.second)
    {
        return nullptr;
    }
    XeXmlTreeNode* child = mNamedChildCursor.first->second;
    ++mNamedChildCursor.first;
    return child;
}

void XeXmlTreeNode::appendChild(std::unique_ptr<XeXmlTreeNode> child, XeInternedString name)
{
    child->mParent = this;
    // A multimap inserts after the equal keys, so equal names keep document
    // order.
    mChildIndex.emplace(name, child.get());
    mChildren.push_back(std::move(child));
}

const std::string* XeXmlTreeNode::findAttribute(XeInternedString name) const
{
    auto found = mAttributes.find(name);
    return found == mAttributes.end() ? nullptr : &found->second;
}

bool XeXmlTreeNode::hasAttribute(const std::string& name)
{
    return findAttribute(XeXmlTree::internAttributeName(name)) != nullptr;
}

bool XeXmlTreeNode::getAttributeBool(const std::string& name, bool& value)
{
    return getFastAttributeBool(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeU8(const std::string& name, uint8_t& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseNarrowInteger(*text, value);
}

bool XeXmlTreeNode::getAttributeS8(const std::string& name, int8_t& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseNarrowInteger(*text, value);
}

bool XeXmlTreeNode::getAttributeU16(const std::string& name, uint16_t& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseNarrowInteger(*text, value);
}

bool XeXmlTreeNode::getAttributeS16(const std::string& name, int16_t& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseNarrowInteger(*text, value);
}

bool XeXmlTreeNode::getAttributeU32(const std::string& name, uint32_t& value)
{
    return getFastAttributeU32(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeS32(const std::string& name, int32_t& value)
{
    return getFastAttributeS32(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeF32(const std::string& name, float& value)
{
    return getFastAttributeF32(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeF64(const std::string& name, double& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && XeStringUtil::parseF64(*text, value);
}

bool XeXmlTreeNode::getAttributeColor(const std::string& name, XeColor4& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && XeColor4::parseColor(*text, &value);
}

bool XeXmlTreeNode::getAttributeColor4(const std::string& name, XeColor4& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseColor4(*text, &value);
}

bool XeXmlTreeNode::getAttributeColor4U(const std::string& name, XeColor4U& value)
{
    return getFastAttributeColor4U(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeVector3(const std::string& name, XeVector3& value)
{
    return getFastAttributeVector3(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeVector3d(const std::string& name, XeVector3d& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseVector3d(*text, &value);
}

bool XeXmlTreeNode::getAttributeQuat(const std::string& name, XeQuaternion& value)
{
    const std::string* text = findAttribute(XeXmlTree::internAttributeName(name));
    return text && parseQuat(*text, &value);
}

bool XeXmlTreeNode::getAttributeUUID(const std::string& name, XeUUID& value)
{
    return getFastAttributeUUID(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getAttributeString(const std::string& name, std::string& value)
{
    return getFastAttributeString(XeXmlTree::internAttributeName(name), value);
}

bool XeXmlTreeNode::getFastAttributeBool(XeInternedString name, bool& value)
{
    const std::string* text = findAttribute(name);
    return text && XeStringUtil::parseBool(*text, value);
}

bool XeXmlTreeNode::getFastAttributeU32(XeInternedString name, uint32_t& value)
{
    const std::string* text = findAttribute(name);
    return text && XeStringUtil::parseU32(*text, value);
}

bool XeXmlTreeNode::getFastAttributeS32(XeInternedString name, int32_t& value)
{
    const std::string* text = findAttribute(name);
    return text && XeStringUtil::parseS32(*text, value);
}

bool XeXmlTreeNode::getFastAttributeF32(XeInternedString name, float& value)
{
    const std::string* text = findAttribute(name);
    // Values beyond the largest finite float, and NaN, fail.
    return text && XeStringUtil::parseF32(*text, value);
}

bool XeXmlTreeNode::getFastAttributeColor4U(XeInternedString name, XeColor4U& value)
{
    const std::string* text = findAttribute(name);
    return text && XeColor4U::parseText(*text, &value);
}

bool XeXmlTreeNode::getFastAttributeVector3(XeInternedString name, XeVector3& value)
{
    const std::string* text = findAttribute(name);
    return text && parseVector3(*text, &value);
}

bool XeXmlTreeNode::getFastAttributeUUID(XeInternedString name, XeUUID& value)
{
    const std::string* text = findAttribute(name);
    return text && XeUUID::parseUUID(*text, &value);
}

bool XeXmlTreeNode::getFastAttributeString(XeInternedString name, std::string& value)
{
    const std::string* text = findAttribute(name);
    if (!text)
    {
        return false;
    }
    value = *text;
    return true;
}

// ---------------------------------------------------------------------------
// XeXmlTree

XeXmlTree::XeXmlTree() : mNodeNames(std::make_unique<XeStringInternTable>(512)) {}

XeXmlTree::~XeXmlTree()
{
    // Nodes first: their child indexes hold handles into the name table.
    mRoot.reset();
    mNodeNames.reset();
}

XeInternedString XeXmlTree::internAttributeName(const std::string& name)
{
    return attributeNameTable().insert(name);
}

bool XeXmlTree::parseFile(const std::string& path, bool keep_contents)
{
    // Names accumulate in the table over parses; only the nodes go.
    mRoot.reset();

    XeXmlTreeParser parser(this, keep_contents);
    const bool success = parser.parseFile(path);
    // After a failure this is the part built before the error, or null.
    mRoot = parser.releaseRoot();
    if (!success)
    {
        XE_WARNS() << "XeXmlTree parse failed.  Line " << parser.getCurrentLineNumber() << ": "
                   << parser.getErrorString();
    }
    return success;
}

// ---------------------------------------------------------------------------
// XeXmlTreeParser

XeXmlTreeParser::XeXmlTreeParser(XeXmlTree* tree, bool keep_contents)
    : mTree(tree), mKeepContents(keep_contents)
{
}

XeXmlTreeParser::~XeXmlTreeParser() = default;

XeXmlTreeNode* XeXmlTreeParser::createXmlTreeNode(const char* name, XeXmlTreeNode* parent)
{
    return new XeXmlTreeNode(name, parent, mTree);
}

void XeXmlTreeParser::startElement(const char* name, const char** atts)
{
    std::unique_ptr<XeXmlTreeNode> node(createXmlTreeNode(name, mCurrent));
    for (const char** att = atts; att && att[0] && att[1]; att += 2)
    {
        // expat refuses repeated attributes; names that differ only beyond
        // what the table stores keep the first value.
        node->mAttributes.emplace(XeXmlTree::internAttributeName(att[0]), att[1]);
    }

    XeXmlTreeNode* created = node.get();
    if (mCurrent)
    {
        mCurrent->appendChild(std::move(node), mTree->mNodeNames->insert(name));
    }
    else if (!mRoot)
    {
        mRoot = std::move(node);
    }
    else
    {
        return; // expat allows one root element; nothing to attach a second to
    }
    mCurrent = created;
}

void XeXmlTreeParser::endElement(const char*)
{
    if (!mCurrent)
    {
        return;
    }
    if (!mCurrent->mContents.empty())
    {
        trimContents(mCurrent->mContents);
    }
    mCurrent = mCurrent->mParent;
}

void XeXmlTreeParser::characterData(const char* s, int32_t len)
{
    if (mKeepContents && mCurrent && len > 0)
    {
        mCurrent->mContents.append(s, static_cast<size_t>(len));
    }
}

// Markup other than elements and text leaves no trace in the tree.
void XeXmlTreeParser::processingInstruction(const char*, const char*) {}
void XeXmlTreeParser::comment(const char*) {}
void XeXmlTreeParser::startCdataSection() {}
void XeXmlTreeParser::endCdataSection() {}
void XeXmlTreeParser::defaultData(const char*, int32_t) {}
void XeXmlTreeParser::unparsedEntityDecl(const char*, const char*, const char*, const char*, const char*) {}
