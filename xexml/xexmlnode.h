#pragma once

// XeXMLNode: the general XML document model. A file or buffer is parsed with
// expat into a tree of counted nodes in which elements and attributes are
// nodes of one class. A node keeps its text unescaped together with a
// declared value kind, number encoding, precision and element count, so the
// same tree serves typed reading, skin layering, XML-RPC reading and writing
// back as text.

#include "xepointer.h"
#include "xestringtable.h"
#include "xethreadsaferefcount.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

struct XML_ParserStruct;
class XeSD;
class XeXMLNode;

// Names of XML nodes are interned here; two nodes have the same name exactly
// when they hold the same entry.
extern XeStringTable gStringTable;

using XeXMLNodePtr = XePointer<XeXMLNode>;
using XeXMLName = XeStringTable::Entry*;

// Attribute nodes by name, ordered by the names' text byte by byte.
struct XeXMLNameTextLess
{
    bool operator()(const XeStringTable::Entry* a, const XeStringTable::Entry* b) const
    {
        return std::strcmp(a->mString, b->mString) < 0;
    }
};
using XeXMLAttribList = std::map<XeXMLName, XeXMLNodePtr, XeXMLNameTextLess>;

// Result of getChildren: children keyed by their name's text.
using XeXMLNodeList = std::multimap<std::string, XeXMLNodePtr>;

// Element children of one node: a by-name index (keyed by entry identity,
// equal names in order of addition) and the ends of the sibling list.
class XeXMLChildren : public XeThreadSafeRefCount
{
public:
    using child_map = std::multimap<XeXMLName, XeXMLNodePtr>;

    child_map byName;
    XeXMLNodePtr head;
    XeXMLNodePtr tail;

protected:
    ~XeXMLChildren() override = default;
};

class XeXMLNode : public XeThreadSafeRefCount
{
public:
    enum ValueType : uint32_t
    {
        TYPE_CONTAINER = 0, // holds only nodes
        TYPE_UNKNOWN = 1,   // has text of no declared type
        TYPE_BOOLEAN = 2,
        TYPE_INTEGER = 3,
        TYPE_FLOAT = 4,
        TYPE_STRING = 5,
        TYPE_UUID = 6,
        TYPE_NODEREF = 7,
    };

    enum Encoding : uint32_t
    {
        ENCODING_DEFAULT = 0,
        ENCODING_DECIMAL = 1,
        ENCODING_HEX = 2,
    };

    // Deepest element nesting a parse accepts: the tree's destructor, writer
    // and XML-RPC reader recurse once per level, and parsed text may come from
    // the network.
    static constexpr int MAX_PARSE_DEPTH = 512;

    // A nameless element.
    XeXMLNode();
    XeXMLNode(const char* name, bool is_attribute);
    XeXMLNode(XeXMLName name, bool is_attribute);

    // ---- Tree ----

    virtual XeXMLNodePtr createChild(XeXMLName name, bool is_attribute);
    virtual XeXMLNodePtr createChild(const char* name, bool is_attribute);

    void addChild(const XeXMLNodePtr& child);
    bool removeChild(XeXMLNode* child);
    bool deleteChild(XeXMLNode* child) { return removeChild(child); }

    void setName(const char* name);
    void setName(const std::string& name) { setName(name.c_str()); }
    void setValue(const std::string& value);

    bool isNull() const { return mName == nullptr; }
    int32_t getLineNumber() const { return mLineNumber; }
    XeXMLName getName() const { return mName; }
    // The name's text; empty for a nameless node.
    const char* getNameText() const { return mName ? mName->mString : ""; }
    bool isAttribute() const { return mIsAttribute; }
    const std::string& getValue() const { return mValue; }
    XeXMLNode* getParent() const { return mParent; }
    const XeXMLAttribList& getAttributes() const { return mAttributes; }

    // Look-ups by name never intern: a name no node ever had finds nothing.
    bool getAttribute(const char* name, XeXMLNodePtr& attribute) const;
    bool getAttribute(XeXMLName name, XeXMLNodePtr& attribute) const;
    bool hasAttribute(const char* name) const;
    // The first child of that name; on failure the output becomes null.
    bool getChild(const char* name, XeXMLNodePtr& child) const;
    bool getChild(XeXMLName name, XeXMLNodePtr& child) const;
    // Adds (without clearing) every child of that name, in order of addition.
    void getChildren(const char* name, XeXMLNodeList& children) const;
    void getChildren(XeXMLName name, XeXMLNodeList& children) const;
    XeXMLNodePtr getFirstChild() const;
    XeXMLNodePtr getNextSibling() const { return mNext; }

    // ---- Parsing ----

    static bool parseFile(const std::string& filename, XeXMLNodePtr& root);
    // The document must hold exactly one top-level element; file_name is
    // only used in messages.
    static bool parseBuffer(const uint8_t* buffer, uint32_t length, XeXMLNodePtr& root,
                            const std::string& file_name = "");
    // Whether a quoted text run ("...") is stored without its quotes and
    // backslash escapes.
    static bool sUnquoteStrings;

    // ---- Typed values ----
    // Getters return how many of the n requested elements they stored.

    uint32_t getBoolValue(uint32_t n, bool* values);
    uint32_t getByteValue(uint32_t n, uint8_t* values, Encoding encoding = ENCODING_DEFAULT);
    uint32_t getIntValue(uint32_t n, int32_t* values, Encoding encoding = ENCODING_DEFAULT);
    uint32_t getUnsignedValue(uint32_t n, uint32_t* values, Encoding encoding = ENCODING_DEFAULT);
    uint32_t getFloatValue(uint32_t n, float* values, Encoding encoding = ENCODING_DEFAULT);
    uint32_t getDoubleValue(uint32_t n, double* values, Encoding encoding = ENCODING_DEFAULT);
    uint32_t getStringValue(uint32_t n, std::string* values);

    std::string getContentText() const;
    std::string getTrimmedText() const;
    std::string getEffectiveValue() const;

    bool getAttributeBool(const char* name, bool& value);
    bool getAttributeF32(const char* name, float& value);
    bool getAttributeS32(const char* name, int32_t& value);
    bool getAttributeString(const char* name, std::string& value);

    // Token readers: the position after the token, or null when there is no
    // token. An integer too large for 64 bits reads as the largest value, so
    // every range check rejects it.
    static const char* parseIntegerToken(const char* str, uint64_t* dest, bool* is_negative,
                                         uint32_t precision, Encoding encoding);
    static const char* parseFloatToken(const char* str, double* dest, uint32_t precision,
                                       Encoding encoding);

    // Setters; a count of 0 changes nothing.
    void setBoolValue(uint32_t n, const bool* values);
    void setIntValue(uint32_t n, const int32_t* values, Encoding encoding = ENCODING_DEFAULT);
    void setUnsignedValue(uint32_t n, const uint32_t* values, Encoding encoding = ENCODING_DEFAULT);
    void setUnsignedValue(uint32_t n, const uint64_t* values, Encoding encoding = ENCODING_DEFAULT);
    // precision: significant digits of the decimal form (at most 25); 0 asks
    // for the plain %g form.
    void setFloatValue(uint32_t n, const float* values, Encoding encoding = ENCODING_DEFAULT,
                       uint32_t precision = 0);
    void setDoubleValue(uint32_t n, const double* values, Encoding encoding = ENCODING_DEFAULT,
                        uint32_t precision = 0);
    void setStringValue(uint32_t n, const std::string* values);

    // ---- Skin layering ----

    // Reads the first path as the base tree and merges each later path, in
    // order, as a layer over it. False when the base cannot be read.
    static bool getLayeredXMLNode(XeXMLNodePtr& root, const std::vector<std::string>& paths);
    // Merges update's text, existing attributes and matching children into
    // node, in place.
    static bool updateNode(XeXMLNodePtr& node, XeXMLNodePtr& update);

    // ---- Writing ----

    static void writeXmlHeader(std::FILE* file);
    // False when the file took fewer bytes than the text holds.
    bool writeToFile(std::FILE* file, const std::string& indent = "", bool use_type_decorations = true);
    void writeToStream(std::ostream& stream, const std::string& indent = "",
                       bool use_type_decorations = true);
    static std::string escapeXmlText(const std::string& text);

    // ---- XML-RPC ----

    bool fromXMLRPCValue(XeSD& value);
    bool parseXmlRpcArrayValue(XeSD& value);
    bool parseXmlRpcStructValue(XeSD& value);

    // ---- Fields ----

    std::string mID;
    XML_ParserStruct* mParser = nullptr;
    bool mIsAttribute = false;
    uint32_t mVersionMajor = 0;
    uint32_t mVersionMinor = 0;
    uint32_t mLength = 0;
    uint32_t mPrecision = 64;
    ValueType mType = TYPE_CONTAINER;
    Encoding mEncoding = ENCODING_DEFAULT;
    int32_t mLineNumber = -1;
    // The text, unescaped.
    std::string mValue;

protected:
    ~XeXMLNode() override;

private:
    friend struct XeXMLParseState;

    // Reads whitespace-separated tokens of the node's text with a range check
    // per element; shared by the numeric getters.
    template <class T, class Read>
    uint32_t readTokens(const char* getter, ValueType type, uint32_t n, T* values, Encoding encoding,
                        Read read);
    // Stores n numbers as text of the given kind; shared by the numeric setters.
    template <class T, class Decimal>
    void setNumbers(uint32_t n, const T* values, Encoding encoding, ValueType type, Decimal decimal);
    bool checkLength(const char* getter, uint32_t n) const;

    XeXMLNode* mParent = nullptr;
    XePointer<XeXMLChildren> mChildren;
    XeXMLAttribList mAttributes;
    XeXMLNodePtr mPrev;
    XeXMLNodePtr mNext;
    XeXMLName mName = nullptr;
};
