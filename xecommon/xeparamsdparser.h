#pragma once

// Parameter blocks filled from, and written into, structured values.
//
// Map keys are parameter names, arrays hold the elements of multi-valued
// parameters, and every scalar leaf is one value offered to the block.

#include "xeinitparam.h"
#include "xesd.h"

#include <functional>
#include <string>

class XeParamSDParser : public XeInitParam::Parser
{
public:
    typedef std::function<void(const XeSD& leaf, NameStack& names)> LeafCallback;

    XeParamSDParser();

    // Fills the block from the value. Keys the block does not take are
    // reported through parserWarning unless silent; reading goes on.
    void fromSD(const XeSD& sd, XeInitParam::BaseBlock& block, bool silent = false);

    // Writes the block into the value. Without a reference block, one of the
    // block's own type, default-constructed, is supplied when the rule does not
    // tell values matching it apart from others (it accepts all or none of
    // the combinations in which a value matches its reference).
    template <typename BLOCK>
    void toSD(XeSD& sd, const BLOCK& block,
              XeInitParam::WriteRule rule = XeInitParam::defaultWriteRule,
              const XeInitParam::BaseBlock* reference = nullptr)
    {
        using XeInitParam::WritePredicate;
        if (!reference && (!rule.acceptsSomeWith(WritePredicate::MatchesReference) ||
                           rule.acceptsAllWith(WritePredicate::MatchesReference)))
        {
            reference = &defaultBlock<BLOCK>();
        }
        writeSD(sd, block, rule, reference);
    }

    // "sd" followed by "[name]" for every level, "[]" for array elements.
    std::string currentElement() const override;
    std::string currentFile() const override;

    // Depth first: map entries in key order under (key, new), array elements
    // under ("", new); every other value goes to the callback, Undefined as
    // the no-value marker. Empty containers produce no call.
    static void walkValue(const LeafCallback& callback, const XeSD& sd, NameStack& names);
    // The node the names address below the root, created as needed: a name
    // selects a map entry, an empty name an array element (a new one for a
    // new entry, else the last). Each entry used is marked as no longer new.
    static XeSD& writeNode(XeSD& root, NameRange names);

    // The value handed to the block for every Undefined leaf, so that a
    // flag can tell a name without a value from any real value.
    static const XeSD& noValueMarker();

private:
    void writeSD(XeSD& sd, const XeInitParam::BaseBlock& block, XeInitParam::WriteRule rule,
                 const XeInitParam::BaseBlock* reference);
    void registerTypes();

    template <typename BLOCK>
    static const BLOCK& defaultBlock()
    {
        static const BLOCK block;
        return block;
    }

    template <typename T>
    static bool readTyped(Parser& parser, void* destination);
    template <typename T>
    static bool writeTyped(Parser& parser, const void* value, NameStack& names);

    NameStack mNameStack;
    const XeSD* mCurReadSD = nullptr;
    XeSD* mWriteRootSD = nullptr;
};

namespace XeInitParam
{
// A parameter whose value is a whole XeSD. With a parser that reads and
// writes XeSD values the value goes whole; with any other parser the names
// below the parameter address nodes of a map of strings.
template <>
class ParamValue<XeSD, NOT_BLOCK> : public BaseBlock
{
public:
    typedef XeSD value_t;

    ParamValue() = default;
    ParamValue(const XeSD& value) : mValue(value) {}

    void setValue(const XeSD& value) { mValue = value; }
    const XeSD& getValue() const { return mValue; }
    XeSD& getValue() { return mValue; }

    bool readBlock(Parser& parser, Parser::NameRange names, bool newName);
    bool writeBlock(Parser& parser, Parser::NameStack& names, WriteRule rule = defaultWriteRule,
                    const BaseBlock* reference = nullptr) const;
    bool validateBlock(bool = true) const { return true; }
    bool describeBlock(Parser&, Parser::NameStack, int32_t = 0, int32_t = 0) const
    {
        return true;
    }
    // The other value replaces this one when overwriting or when this one
    // is still Undefined.
    bool mergeFrom(const BlockDescriptor& descriptor, const BaseBlock& other, bool overwrite);

private:
    XeSD mValue;
};
} // namespace XeInitParam

// A block of type T built straight from an XeSD, silently.
template <typename T>
class XeSDParamAdapter : public T
{
public:
    XeSDParamAdapter() = default;
    XeSDParamAdapter(const XeSD& sd)
    {
        XeParamSDParser parser;
        parser.fromSD(sd, *this, true);
    }
    XeSDParamAdapter(const T& value) : T(value) {}
};
