#pragma once

#include "xesdparser.h"

#include <cstdint>
#include <string>

// Reads the binary form written by XeSDBinaryFormatter. It also accepts
// strings and map keys written as quoted notation strings ('"' or '\'' tags).
//
// Declared counts are checked: a map or array must hold exactly the declared
// number of entries. Lengths are checked against the byte budget before
// anything is read, and counted items are read in bounded pieces, so a
// declared length never allocates more than the bytes actually present.
// Nesting is bounded like the notation reader's: a depth of -1 (or anything
// above DEPTH_LIMIT) is taken as DEPTH_LIMIT. A stream that ends inside any
// value fails the parse and leaves the target Undefined.
class XeSDBinaryParser : public XeSDParser
{
public:
    static constexpr int32_t DEPTH_LIMIT = 128;

    XeSDBinaryParser();
    ~XeSDBinaryParser() override;

    // From now on every parse fails once it has read more than `count`
    // values (a container and each of its elements count one each); -1 lifts
    // the limit. A byte budget alone does not bound memory: each one-byte
    // value becomes an object of several dozen bytes.
    void limitValues(int64_t count) { valueLimit = count; }

protected:
    int32_t doParse(std::istream& istr, XeSD& data, int32_t maxDepth) override;

private:
    class Reader;

    int64_t valueLimit = -1;
};
