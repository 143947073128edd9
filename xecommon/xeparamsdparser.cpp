#include "xeparamsdparser.h"

#include "xedate.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <cstdint>

namespace
{
XeInitParam::Parser::ReaderMap& readers()
{
    static XeInitParam::Parser::ReaderMap map;
    return map;
}
XeInitParam::Parser::WriterMap& writers()
{
    static XeInitParam::Parser::WriterMap map;
    return map;
}
XeInitParam::Parser::InspectorMap& inspectors()
{
    static XeInitParam::Parser::InspectorMap map;
    return map;
}

// The conversions from the current leaf, one per value type.
template <typename T>
void convertFromSD(const XeSD& sd, T& out);
template <>
void convertFromSD(const XeSD& sd, int32_t& out)
{
    out = sd.toInteger();
}
template <>
void convertFromSD(const XeSD& sd, uint32_t& out)
{
    // The Integer's 32 bits, so that values written from 2^31 up come back.
    out = static_cast<uint32_t>(sd.toInteger());
}
template <>
void convertFromSD(const XeSD& sd, float& out)
{
    out = static_cast<float>(sd.toReal());
}
template <>
void convertFromSD(const XeSD& sd, double& out)
{
    out = sd.toReal();
}
template <>
void convertFromSD(const XeSD& sd, bool& out)
{
    out = sd.toBoolean();
}
template <>
void convertFromSD(const XeSD& sd, std::string& out)
{
    out = sd.toString();
}
template <>
void convertFromSD(const XeSD& sd, XeUUID& out)
{
    out = sd.toUUID();
}
template <>
void convertFromSD(const XeSD& sd, XeDate& out)
{
    out = sd.toDate();
}
template <>
void convertFromSD(const XeSD& sd, XeURI& out)
{
    out = sd.toURI();
}
template <>
void convertFromSD(const XeSD& sd, XeSD& out)
{
    out = sd;
}

// The conversions into a written node.
template <typename T>
void convertToSD(const T& value, XeSD& node)
{
    node = XeSD(value);
}
template <>
void convertToSD(const uint32_t& value, XeSD& node)
{
    node = XeSD(static_cast<XeSD::Integer>(value));
}
template <>
void convertToSD(const float& value, XeSD& node)
{
    node = XeSD(static_cast<XeSD::Real>(value));
}
template <>
void convertToSD(const XeInitParam::Flag&, XeSD&)
{
    // The node only has to exist.
}
} // namespace

XeParamSDParser::XeParamSDParser() : Parser(readers(), writers(), inspectors())
{
    if (readersEmpty())
    {
        registerTypes();
    }
}

template <typename T>
bool XeParamSDParser::readTyped(Parser& parser, void* destination)
{
    const XeSD* current = static_cast<XeParamSDParser&>(parser).mCurReadSD;
    if (!current)
    {
        // Only during fromSD is there a value to read.
        return false;
    }
    convertFromSD(*current, *static_cast<T*>(destination));
    return true;
}

template <>
bool XeParamSDParser::readTyped<XeInitParam::Flag>(Parser& parser, void*)
{
    return static_cast<XeParamSDParser&>(parser).mCurReadSD == &noValueMarker();
}

template <typename T>
bool XeParamSDParser::writeTyped(Parser& parser, const void* value, NameStack& names)
{
    XeSD* root = static_cast<XeParamSDParser&>(parser).mWriteRootSD;
    if (!root)
    {
        return false;
    }
    XeSD& node = writeNode(*root, NameRange(names.begin(), names.end()));
    convertToSD(*static_cast<const T*>(value), node);
    return true;
}

void XeParamSDParser::registerTypes()
{
    registerParserFuncs<XeInitParam::Flag>(&readTyped<XeInitParam::Flag>,
                                           &writeTyped<XeInitParam::Flag>);
    registerParserFuncs<int32_t>(&readTyped<int32_t>, &writeTyped<int32_t>);
    registerParserFuncs<uint32_t>(&readTyped<uint32_t>, &writeTyped<uint32_t>);
    registerParserFuncs<float>(&readTyped<float>, &writeTyped<float>);
    registerParserFuncs<double>(&readTyped<double>, &writeTyped<double>);
    registerParserFuncs<bool>(&readTyped<bool>, &writeTyped<bool>);
    registerParserFuncs<std::string>(&readTyped<std::string>, &writeTyped<std::string>);
    registerParserFuncs<XeUUID>(&readTyped<XeUUID>, &writeTyped<XeUUID>);
    registerParserFuncs<XeDate>(&readTyped<XeDate>, &writeTyped<XeDate>);
    registerParserFuncs<XeURI>(&readTyped<XeURI>, &writeTyped<XeURI>);
    registerParserFuncs<XeSD>(&readTyped<XeSD>, &writeTyped<XeSD>);
}

const XeSD& XeParamSDParser::noValueMarker()
{
    static const XeSD marker;
    return marker;
}

void XeParamSDParser::fromSD(const XeSD& sd, XeInitParam::BaseBlock& block, bool silent)
{
    mCurReadSD = nullptr;
    mNameStack.clear();
    setSilent(silent);
    walkValue(
        [&](const XeSD& leaf, NameStack& names) {
            mCurReadSD = &leaf;
            block.acceptValue(names, *this, false);
        },
        sd, mNameStack);
    // The leaves belong to the caller's value.
    mCurReadSD = nullptr;
}

void XeParamSDParser::writeSD(XeSD& sd, const XeInitParam::BaseBlock& block,
                              XeInitParam::WriteRule rule, const XeInitParam::BaseBlock* reference)
{
    mNameStack.clear();
    mWriteRootSD = &sd;
    NameStack names;
    block.writeBlock(*this, names, rule, reference);
    // The value belongs to the caller, who may let it go after this call.
    mWriteRootSD = nullptr;
}

std::string XeParamSDParser::currentElement() const
{
    std::string path = "sd";
    for (const auto& entry : mNameStack)
    {
        path += "[" + entry.first + "]";
    }
    return path;
}

std::string XeParamSDParser::currentFile() const
{
    return std::string();
}

void XeParamSDParser::walkValue(const LeafCallback& callback, const XeSD& sd, NameStack& names)
{
    if (sd.isMap())
    {
        for (auto it = sd.mapBegin(); it != sd.mapEnd(); ++it)
        {
            names.emplace_back(it->first, true);
            walkValue(callback, it->second, names);
            names.pop_back();
        }
    }
    else if (sd.isArray())
    {
        for (auto it = sd.arrayBegin(); it != sd.arrayEnd(); ++it)
        {
            names.emplace_back(std::string(), true);
            walkValue(callback, *it, names);
            names.pop_back();
        }
    }
    else
    {
        callback(sd.isUndefined() ? noValueMarker() : sd, names);
    }
}

XeSD& XeParamSDParser::writeNode(XeSD& root, NameRange names)
{
    XeSD* node = &root;
    for (auto entry = names.first; entry != names.second; ++entry)
    {
        if (!entry->first.empty())
        {
            node = &(*node)[std::string_view(entry->first)];
        }
        else
        {
            // Anything but an array (a scalar written earlier, say) becomes
            // an empty one: a string's size is no element count.
            if (!node->isArray())
            {
                *node = XeSD::newArray();
            }
            const size_t size = node->size();
            const size_t index = entry->second ? size : (size > 0 ? size - 1 : 0);
            node = &(*node)[index];
        }
        entry->second = false;
    }
    return *node;
}

// ---------------------------------------------------------------------------
// XeSD-valued parameters

namespace XeInitParam
{
bool ParamValue<XeSD, NOT_BLOCK>::readBlock(Parser& parser, Parser::NameRange names, bool)
{
    if (names.first == names.second && parser.readValue(mValue))
    {
        return true;
    }
    // The names below the parameter address a node inside the value. A
    // parser that reads XeSD values gives the leaf as it is, so that its
    // kind survives; any other parser gives text.
    XeSD& node = XeParamSDParser::writeNode(mValue, names);
    XeSD leaf;
    if (names.first != names.second && parser.readValue(leaf))
    {
        node = leaf;
        return true;
    }
    std::string text;
    if (!parser.readValue(text))
    {
        return false;
    }
    node = XeSD(text);
    return true;
}

bool ParamValue<XeSD, NOT_BLOCK>::writeBlock(Parser& parser, Parser::NameStack& names, WriteRule,
                                             const BaseBlock*) const
{
    if (parser.writeValue(mValue, names))
    {
        return true;
    }
    XeParamSDParser::walkValue(
        [&parser](const XeSD& leaf, Parser::NameStack& leafNames) {
            parser.writeValue(leaf.toString(), leafNames);
        },
        mValue, names);
    return true;
}

bool ParamValue<XeSD, NOT_BLOCK>::mergeFrom(const BlockDescriptor&, const BaseBlock& other,
                                            bool overwrite)
{
    const ParamValue& source = static_cast<const ParamValue&>(other);
    if (!overwrite && mValue.isDefined())
    {
        return false;
    }
    mValue = source.mValue;
    return true;
}
} // namespace XeInitParam
