#include "xexmlparser.h"

#include "xeerror.h"
#include "xefile.h"

#include <expat.h>

#include <cstdio>
#include <limits>

// expat's static callbacks; each finds its object in the user data.
struct XeXmlParser::Callbacks
{
    static XeXmlParser* self(void* data) { return static_cast<XeXmlParser*>(data); }

    static void startElement(void* data, const XML_Char* name, const XML_Char** atts)
    {
        XeXmlParser* parser = self(data);
        parser->startElement(name, atts);
        ++parser->mDepth;
    }
    static void endElement(void* data, const XML_Char* name)
    {
        XeXmlParser* parser = self(data);
        --parser->mDepth;
        parser->endElement(name);
    }
    static void characterData(void* data, const XML_Char* s, int len) { self(data)->characterData(s, len); }
    static void processingInstruction(void* data, const XML_Char* target, const XML_Char* pi_data)
    {
        self(data)->processingInstruction(target, pi_data);
    }
    static void comment(void* data, const XML_Char* text) { self(data)->comment(text); }
    static void startCdataSection(void* data)
    {
        XeXmlParser* parser = self(data);
        ++parser->mDepth;
        parser->startCdataSection();
    }
    static void endCdataSection(void* data)
    {
        XeXmlParser* parser = self(data);
        parser->endCdataSection();
        --parser->mDepth;
    }
    static void defaultData(void* data, const XML_Char* s, int len) { self(data)->defaultData(s, len); }
    static void unparsedEntityDecl(void* data, const XML_Char* entity_name, const XML_Char* base,
                                   const XML_Char* system_id, const XML_Char* public_id,
                                   const XML_Char* notation_name)
    {
        self(data)->unparsedEntityDecl(entity_name, base, system_id, public_id, notation_name);
    }
};

XeXmlParser::XeXmlParser() : mParser(XML_ParserCreate(nullptr))
{
    if (!mParser)
    {
        return; // parseFile reports it
    }
    XML_SetUserData(mParser, this);
    XML_SetElementHandler(mParser, &Callbacks::startElement, &Callbacks::endElement);
    XML_SetCharacterDataHandler(mParser, &Callbacks::characterData);
    XML_SetProcessingInstructionHandler(mParser, &Callbacks::processingInstruction);
    XML_SetCommentHandler(mParser, &Callbacks::comment);
    XML_SetCdataSectionHandler(mParser, &Callbacks::startCdataSection, &Callbacks::endCdataSection);
    // The expanding form: internal entity references still arrive as
    // character data.
    XML_SetDefaultHandlerExpand(mParser, &Callbacks::defaultData);
    XML_SetUnparsedEntityDeclHandler(mParser, &Callbacks::unparsedEntityDecl);
}

XeXmlParser::~XeXmlParser()
{
    if (mParser)
    {
        XML_ParserFree(mParser);
    }
}

bool XeXmlParser::parseFile(const std::string& path)
{
    bool success = false;
    std::FILE* file = mParser ? XeFile::fopen(path, "rb") : nullptr;
    if (!file)
    {
        mAuxErrorString =
            (mParser ? "Couldn't open file " : "Unable to create an XML parser for file ") + path;
        mDepth = 0;
    }
    else
    {
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
        {
            size = std::ftell(file);
            std::rewind(file);
        }
        // Sizes are counted in 32 bits, as expat's buffer requests are.
        void* buffer = nullptr;
        if (size > std::numeric_limits<int32_t>::max())
        {
            mAuxErrorString = "Unable to allocate XML buffer while reading file " + path;
        }
        else if (size > 0 && !(buffer = XML_GetBuffer(mParser, static_cast<int>(size))))
        {
            mAuxErrorString = "Unable to allocate XML buffer while reading file " + path;
        }
        else
        {
            const size_t count = buffer ? std::fread(buffer, 1, static_cast<size_t>(size), file) : 0;
            if (count == 0)
            {
                mAuxErrorString = "Error while reading file  " + path;
            }
            else if (XML_ParseBuffer(mParser, static_cast<int>(count), 1) == XML_STATUS_ERROR)
            {
                mAuxErrorString = "Error while parsing file  " + path;
            }
            else
            {
                success = true;
            }
        }
        XeFile::close(file);
        mDepth = 0;
    }

    if (!success)
    {
        XE_WARNS() << mAuxErrorString;
    }
    return success;
}

int32_t XeXmlParser::getCurrentLineNumber()
{
    return mParser ? static_cast<int32_t>(XML_GetCurrentLineNumber(mParser)) : 0;
}

const char* XeXmlParser::getErrorString()
{
    if (mParser)
    {
        const XML_Error code = XML_GetErrorCode(mParser);
        if (code != XML_ERROR_NONE)
        {
            const XML_LChar* text = XML_ErrorString(code);
            if (text)
            {
                return text;
            }
        }
    }
    return mAuxErrorString.c_str();
}

void XeXmlParser::startElement(const char*, const char**) {}
void XeXmlParser::endElement(const char*) {}
void XeXmlParser::characterData(const char*, int32_t) {}
void XeXmlParser::processingInstruction(const char*, const char*) {}
void XeXmlParser::comment(const char*) {}
void XeXmlParser::startCdataSection() {}
void XeXmlParser::endCdataSection() {}
void XeXmlParser::defaultData(const char*, int32_t) {}
void XeXmlParser::unparsedEntityDecl(const char*, const char*, const char*, const char*, const char*) {}
