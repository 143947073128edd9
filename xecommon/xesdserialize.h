#pragma once

#include "xesdformatter.h"

#include <cstdint>
#include <iosfwd>

class XeSD;

// Writing and reading XeSD where the form is not known in advance (cached
// files, payloads that may arrive in any form). A stream may begin with a
// header line naming its form:
//
//   <? XeSD/Binary ?>      <? XeSD/XML ?>      <? xesd/notation ?>
//
// The words are written exactly so and read without regard to case. Without a
// header the reader takes "<xesd>" (any case) as XML, any other first byte
// '<' as XML too, and everything else as notation.
class XeSDSerialize
{
public:
    enum EXeSD_Serialize
    {
        SERIALIZE_BINARY = 0,
        SERIALIZE_XML = 1,
        SERIALIZE_NOTATION = 2,
    };

    // The byte limit that means "no limit".
    static constexpr int64_t UNLIMITED = -1;

    // Writes the header line of the form and the value in it. An unknown form
    // writes nothing and logs a warning.
    static void serialize(const XeSD& sd, std::ostream& str, EXeSD_Serialize type,
                          int32_t options = XeSDFormatter::FORMAT_PLAIN);

    // Reads one value in whichever form the stream holds. maxBytes is how many
    // bytes the caller allows to be read, or UNLIMITED. True when a value was
    // read; after a failure the target is Undefined, or unchanged when not
    // even the first line could be read.
    static bool deserialize(XeSD& sd, std::istream& str, int64_t maxBytes = UNLIMITED);
};

// Writes the value in compact notation with binaries in base 16; the form log
// lines and diagnostics print values in.
std::ostream& operator<<(std::ostream& s, const XeSD& sd);
