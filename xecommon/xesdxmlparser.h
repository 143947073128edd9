#pragma once

#include "xesdparser.h"

#include <ios>
#include <memory>

// Reads the XML form through expat. Nesting is kept on an explicit stack, so
// deep documents cost memory, not call depth; still, values nested more than
// DEPTH_LIMIT deep (the limit of the other readers) fail the parse, since the
// writers recurse. The depth and byte arguments of the base are ignored. Misplaced elements are skipped, not errors; a document
// without a root element gives a count of 0.
//
// The input is handed to expat in pieces of at most 1024 bytes that end at
// line ends, so a stream holding several documents is not read far beyond the
// end of the first. A parser that has read one document must be reset
// (doReset) before it reads another.
class XeSDXMLParser : public XeSDParser
{
public:
    class Impl;

    static constexpr int32_t DEPTH_LIMIT = 128;

    // emitErrors: log parse failures at the info level.
    explicit XeSDXMLParser(bool emitErrors = true);
    ~XeSDXMLParser() override;

    void doReset() override;

    // Hands bytes already taken from the stream (while the form was being
    // decided) to expat ahead of the parse of the rest.
    void parsePart(const char* buf, std::streamsize len);

protected:
    int32_t doParse(std::istream& istr, XeSD& data, int32_t maxDepth) override;

private:
    std::unique_ptr<Impl> impl;
};
