#pragma once

#include "xestringinterntable.h"

// A light, read-only XML document model for data files read with fixed
// attribute names.
//
// Attribute names are interned in one table shared by every tree, child
// element names in a table of each tree, so attribute and child look-ups
// compare pointers. Callers intern an attribute name once
// (XeXmlTree::internAttributeName, typically into a function-level static)
// and read it with the fast getters.
//
// Not thread-safe: the shared attribute-name table is not locked, so trees
// are parsed and names interned from one thread at a time.

#include "xexmlparser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class XeColor4;
class XeColor4U;
class XeQuaternion;
class XeUUID;
class XeVector3;
class XeVector3d;
class XeXmlTree;

// The handle of an interned name: the address of the one stored copy of the
// text in its table. Handles of one table compare equal exactly when their
// texts do.

class XeXmlTreeNode
{
public:
    XeXmlTreeNode(const std::string& name, XeXmlTreeNode* parent, XeXmlTree* tree);
    virtual ~XeXmlTreeNode();

    XeXmlTreeNode(const XeXmlTreeNode&) = delete;
    XeXmlTreeNode& operator=(const XeXmlTreeNode&) = delete;

    const std::string& getName() const { return mName; }
    const std::string& getContents() const { return mContents; }
    XeXmlTreeNode* getParent() const { return mParent; }
    size_t getChildCount() const { return mChildren.size(); }

    // The child cursor: getFirstChild restarts it. Null at the end. Two walks
    // over one node's children must not interleave.
    XeXmlTreeNode* getFirstChild();
    XeXmlTreeNode* getNextChild();

    // The named-child cursor, over the children of one name in document
    // order. The name is looked up without being added to the tree's table.
    XeXmlTreeNode* getChildByName(const std::string& name);
    XeXmlTreeNode* getNextNamedChild();

    bool hasAttribute(const std::string& name);

    // Typed attribute getters. True, with the output written, when the
    // attribute exists and its text converts; otherwise false and the output
    // is left as it was. An empty value converts only as a string.
    virtual bool getAttributeBool(const std::string& name, bool& value);
    virtual bool getAttributeU8(const std::string& name, uint8_t& value);
    virtual bool getAttributeS8(const std::string& name, int8_t& value);
    virtual bool getAttributeU16(const std::string& name, uint16_t& value);
    virtual bool getAttributeS16(const std::string& name, int16_t& value);
    virtual bool getAttributeU32(const std::string& name, uint32_t& value);
    virtual bool getAttributeS32(const std::string& name, int32_t& value);
    virtual bool getAttributeF32(const std::string& name, float& value);
    virtual bool getAttributeF64(const std::string& name, double& value);
    // A colour name or numbers, as skins write colours.
    virtual bool getAttributeColor(const std::string& name, XeColor4& value);
    // Four numbers, separated by commas or blanks.
    virtual bool getAttributeColor4(const std::string& name, XeColor4& value);
    virtual bool getAttributeColor4U(const std::string& name, XeColor4U& value);
    virtual bool getAttributeVector3(const std::string& name, XeVector3& value);
    virtual bool getAttributeVector3d(const std::string& name, XeVector3d& value);
    // Normalised; a (near) zero quaternion gives the identity.
    virtual bool getAttributeQuat(const std::string& name, XeQuaternion& value);
    virtual bool getAttributeUUID(const std::string& name, XeUUID& value);
    virtual bool getAttributeString(const std::string& name, std::string& value);

    // The same by a handle from XeXmlTree::internAttributeName.
    bool getFastAttributeBool(XeInternedString name, bool& value);
    bool getFastAttributeU32(XeInternedString name, uint32_t& value);
    bool getFastAttributeS32(XeInternedString name, int32_t& value);
    bool getFastAttributeF32(XeInternedString name, float& value);
    bool getFastAttributeColor4U(XeInternedString name, XeColor4U& value);
    bool getFastAttributeVector3(XeInternedString name, XeVector3& value);
    bool getFastAttributeUUID(XeInternedString name, XeUUID& value);
    bool getFastAttributeString(XeInternedString name, std::string& value);

private:
    friend class XeXmlTreeParser;

    typedef std::map<XeInternedString, std::string> attribute_map_t;
    typedef std::multimap<XeInternedString, XeXmlTreeNode*> child_index_t;

    // The stored text of the attribute, or null.
    const std::string* findAttribute(XeInternedString name) const;
    void appendChild(std::unique_ptr<XeXmlTreeNode> child, XeInternedString name);

    attribute_map_t mAttributes;
    std::string mName;
    std::string mContents;
    std::vector<std::unique_ptr<XeXmlTreeNode>> mChildren;
    size_t mChildCursor = 0;
    child_index_t mChildIndex;
    std::pair<child_index_t::iterator, child_index_t::iterator> mNamedChildCursor;
    XeXmlTreeNode* mParent;
    XeXmlTree* mTree;
};

class XeXmlTree
{
public:
    XeXmlTree();
    virtual ~XeXmlTree();

    XeXmlTree(const XeXmlTree&) = delete;
    XeXmlTree& operator=(const XeXmlTree&) = delete;

    // Replaces the tree by the file's document. On failure the root holds
    // the nodes built before the error (or is null) and a warning with the
    // line and expat's message is logged. With keep_contents off, every
    // node's contents stay empty.
    virtual bool parseFile(const std::string& path, bool keep_contents = true);

    XeXmlTreeNode* getRoot() const { return mRoot.get(); }

    // The handle of an attribute name, for the fast getters; valid for the
    // whole run of the program.
    static XeInternedString internAttributeName(const std::string& name);

    // Element names of this tree's nodes; its handles die with the tree.
    const XeStringInternTable& getNodeNameTable() const { return *mNodeNames; }

private:
    friend class XeXmlTreeNode;
    friend class XeXmlTreeParser;

    std::unique_ptr<XeXmlTreeNode> mRoot;
    std::unique_ptr<XeStringInternTable> mNodeNames;
};

// Builds an XeXmlTree from the parser's events.
class XeXmlTreeParser : public XeXmlParser
{
public:
    XeXmlTreeParser(XeXmlTree* tree, bool keep_contents);
    ~XeXmlTreeParser() override;

    // The first node created; the caller takes it.
    std::unique_ptr<XeXmlTreeNode> releaseRoot() { return std::move(mRoot); }

protected:
    virtual XeXmlTreeNode* createXmlTreeNode(const char* name, XeXmlTreeNode* parent);

    void startElement(const char* name, const char** atts) override;
    void endElement(const char* name) override;
    void characterData(const char* s, int32_t len) override;
    void processingInstruction(const char* target, const char* data) override;
    void comment(const char* data) override;
    void startCdataSection() override;
    void endCdataSection() override;
    void defaultData(const char* s, int32_t len) override;
    void unparsedEntityDecl(const char* entity_name, const char* base, const char* system_id,
                            const char* public_id, const char* notation_name) override;

private:
    XeXmlTree* mTree;
    std::unique_ptr<XeXmlTreeNode> mRoot;
    XeXmlTreeNode* mCurrent = nullptr;
    bool mKeepContents;
};
