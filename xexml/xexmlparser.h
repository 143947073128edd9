#pragma once

// A thin object wrapper over one expat parser: expat's callbacks become
// virtual operations that a subclass overrides. parseFile hands the whole
// file to expat in one block, and the events arrive synchronously, in
// document order, on the calling thread.
//
// One object parses one document: expat is given its final block and there
// is no reset, so a second document needs a new object.

#include <cstdint>
#include <string>

struct XML_ParserStruct;

class XeXmlParser
{
public:
    XeXmlParser();
    virtual ~XeXmlParser();

    XeXmlParser(const XeXmlParser&) = delete;
    XeXmlParser& operator=(const XeXmlParser&) = delete;

    // True when the whole file was read and expat accepted it. On failure a
    // warning with the error text is logged; the events delivered before the
    // error stay delivered.
    bool parseFile(const std::string& path);

    // expat's current line number (1-based): after a failed parse, where it
    // stopped.
    int32_t getCurrentLineNumber();
    // expat's message while it holds an error, else the text of the last
    // failure outside expat (opening, allocating, reading), else "no error".
    const char* getErrorString();

protected:
    // Nesting level: inside startElement and endElement of an element it is
    // that element's level, 0 for the root.
    int32_t getDepth() const { return mDepth; }

    virtual void startElement(const char* name, const char** atts);
    virtual void endElement(const char* name);
    // The text is not null-terminated.
    virtual void characterData(const char* s, int32_t len);
    virtual void processingInstruction(const char* target, const char* data);
    virtual void comment(const char* data);
    virtual void startCdataSection();
    virtual void endCdataSection();
    // Markup nothing else handles; the text is not null-terminated.
    virtual void defaultData(const char* s, int32_t len);
    virtual void unparsedEntityDecl(const char* entity_name, const char* base, const char* system_id,
                                    const char* public_id, const char* notation_name);

private:
    struct Callbacks;

    XML_ParserStruct* mParser;
    int32_t mDepth = 0;
    std::string mAuxErrorString = "no error";
};
