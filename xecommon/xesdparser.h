#pragma once

#include "xerefcount.h"

#include <cstdint>
#include <iosfwd>

class XeSD;

// Base of the readers of the serialized forms of XeSD (notation, binary,
// XML). A parse returns the number of values it read: every scalar counts 1,
// a map or array 1 plus the counts of its elements (keys are not counted).
// 0 means no value was read, FAILED a failure, after which the target is
// Undefined. Callers treat a result above 0 as success.
//
// Heap parsers are held by XePointer; a parser may also be a local object
// for a single call. One thread at a time.
class XeSDParser : public XeRefCount
{
public:
    static constexpr int32_t FAILED = -1;

    XeSDParser();
    // Public so that a parser can live on the stack for one call.
    ~XeSDParser() override;

    // Reads one value. maxBytes -1 switches the byte budget off; any other
    // value is the number of bytes the reader may consume. maxDepth limits
    // nesting: each container hands maxDepth-1 to its elements and a parse
    // called with 0 fails; -1 means no practical limit.
    int32_t parse(std::istream& istr, XeSD& data, int64_t maxBytes, int32_t maxDepth = -1);

    // Reads one value without a byte budget, line by line where the form
    // supports it (XML). Line mode stays on for every later parse of this
    // object.
    int32_t parseLines(std::istream& istr, XeSD& data);

    // Forgets the state of the previous document, so that the object can read
    // another one. Readers without state do nothing.
    virtual void doReset();

protected:
    virtual int32_t doParse(std::istream& istr, XeSD& data, int32_t maxDepth) = 0;

    // When set, the reader keeps bytesLeft as a budget and refuses
    // length-prefixed items longer than what is left.
    bool limitBytes = true;
    // The remaining budget, reduced by every byte consumed while limitBytes
    // is set.
    int64_t bytesLeft = 0;
    // Set by parseLines for good; only the XML reader looks at it.
    bool lineMode = false;
};
