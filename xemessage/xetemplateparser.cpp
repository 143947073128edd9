#include "xetemplateparser.h"

#include "xeerror.h"
#include "xemessagetemplate.h"
#include "xetemplatetokenizer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool matchesClass(char cls, char c)
{
    switch (cls)
    {
    case 'a':
        return isAsciiLetter(c) || isAsciiDigit(c);
    case 'c':
        return isAsciiLetter(c);
    case 'f':
        return isAsciiLetter(c) || c == '_';
    case 'v':
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '_';
    case 's':
        return isAsciiDigit(c) || c == '-';
    case 'd':
        return isAsciiDigit(c);
    default:
        XE_ERRS() << "Invalid regular expression value!";
    }
}

// The next token as a name; the error names what it should have been.
std::string nextName(XeTemplateTokenizer& tokens, const char* error)
{
    std::string name = tokens.next();
    if (!b_variable_ok(name.c_str()))
    {
        XE_ERRS() << error << name << " at " << tokens.line();
    }
    return name;
}

// The closing brace of a definition.
void wantClose(XeTemplateTokenizer& tokens, const char* what, const std::string& name)
{
    if (!tokens.want("}"))
    {
        XE_ERRS() << "Expecting closing } for " << what << " " << name << " at " << tokens.line();
    }
}

struct VariableKeyword
{
    const char* keyword;
    EMsgVariableType type;
    std::int32_t size;
};

// The types whose size the keyword fixes.
constexpr VariableKeyword kFixedTypes[] = {
    {"U8", MVT_U8, 1},           {"U16", MVT_U16, 2},        {"U32", MVT_U32, 4},
    {"U64", MVT_U64, 8},         {"S8", MVT_S8, 1},          {"S16", MVT_S16, 2},
    {"S32", MVT_S32, 4},         {"S64", MVT_S64, 8},        {"F32", MVT_F32, 4},
    {"F64", MVT_F64, 8},         {"XeVector3", MVT_VECTOR3, 12},
    {"XeVector3d", MVT_VECTOR3D, 24},                        {"XeVector4", MVT_VECTOR4, 16},
    {"XeQuaternion", MVT_QUATERNION, 12},                    {"XeUUID", MVT_UUID, 16},
    {"BOOL", MVT_BOOL, 1},       {"IPADDR", MVT_IP_ADDR, 4}, {"IPPORT", MVT_IP_PORT, 2},
};
} // namespace

bool b_check_token(const char* token, const char* regexp)
{
    std::size_t tptr = 0;
    std::size_t rptr = 0;
    char current_checker = regexp[rptr];
    if (current_checker == '*')
    {
        XE_ERRS() << "Regular expression can't start with *!";
    }
    while (token[tptr] != 0)
    {
        if (current_checker == 0)
        {
            XE_ERRS() << "Input exceeds regular expression!\nDid you forget a *?";
        }
        if (!matchesClass(current_checker, token[tptr]))
        {
            return false;
        }
        ++tptr;
        // A "*" keeps the class for the rest of the token.
        if (regexp[rptr + 1] != '*')
        {
            current_checker = regexp[++rptr];
        }
    }
    return true;
}

bool b_positive_integer_ok(const char* token)
{
    if (!b_check_token(token, "d*"))
    {
        XE_WARNS() << "Token isn't an integer!";
        return false;
    }
    return true;
}

bool b_variable_ok(const char* token)
{
    if (!b_check_token(token, "fv*"))
    {
        XE_WARNS() << "Token '" << token << "' isn't a variable!";
        return false;
    }
    return true;
}

XeTemplateParser::XeTemplateParser(XeTemplateTokenizer& tokens)
{
    if (!tokens.want("version"))
    {
        XE_ERRS() << "Version must be first in the message template, found " << tokens.next();
    }
    mVersion = static_cast<float>(std::strtod(tokens.next().c_str(), nullptr));
    XE_INFOS() << "### Message template version " << mVersion << "  ###";

    while (XeMessageTemplate* templatep = parseMessage(tokens))
    {
        if (templatep->getDeprecation() == MD_DEPRECATED)
        {
            delete templatep;
        }
        else
        {
            mMessages.push_back(templatep);
        }
    }

    if (!tokens.wantEOF())
    {
        const std::string found = tokens.next();
        XE_ERRS() << "Expected end of template or a message, instead found: " << found << " at "
                  << tokens.line();
    }
}

XeMessageTemplate* XeTemplateParser::parseMessage(XeTemplateTokenizer& tokens)
{
    if (!tokens.want("{"))
    {
        return nullptr;
    }

    const std::string name = nextName(tokens, "Not legit variable name: ");

    const std::string freq_token = tokens.next();
    EMsgFrequency frequency = MFT_NULL;
    if (freq_token == "High")
    {
        frequency = MFT_HIGH;
    }
    else if (freq_token == "Medium")
    {
        frequency = MFT_MEDIUM;
    }
    else if (freq_token == "Low" || freq_token == "Fixed")
    {
        frequency = MFT_LOW;
    }
    else
    {
        XE_ERRS() << "Expected frequency, got " << freq_token << " at " << tokens.line();
    }

    // C notation: decimal, hexadecimal after "0x", octal after a leading "0".
    auto number = static_cast<std::uint32_t>(std::strtoul(tokens.next().c_str(), nullptr, 0));
    if (frequency == MFT_MEDIUM)
    {
        number |= 0xFF00;
    }
    else if (frequency == MFT_LOW)
    {
        number |= 0xFFFF0000;
    }

    auto templatep = std::make_unique<XeMessageTemplate>(name.c_str(), number, frequency);

    const std::string trust = tokens.next();
    if (trust == "Trusted")
    {
        templatep->setTrust(MT_TRUST);
    }
    else if (trust == "NotTrusted")
    {
        templatep->setTrust(MT_NOTRUST);
    }
    else
    {
        XE_ERRS() << "Bad trust " << trust << " at " << tokens.line();
    }

    const std::string encoding = tokens.next();
    if (encoding == "Unencoded")
    {
        templatep->setEncoding(ME_UNENCODED);
    }
    else if (encoding == "Zerocoded")
    {
        templatep->setEncoding(ME_ZEROCODED);
    }
    else
    {
        XE_ERRS() << "Bad encoding " << encoding << " at " << tokens.line();
    }

    if (tokens.want("Deprecated"))
    {
        templatep->setDeprecation(MD_DEPRECATED);
    }
    else if (tokens.want("UDPDeprecated"))
    {
        templatep->setDeprecation(MD_UDPDEPRECATED);
    }
    else if (tokens.want("UDPBlackListed"))
    {
        templatep->setDeprecation(MD_UDPBLACKLISTED);
    }
    else if (tokens.want("NotDeprecated"))
    {
        templatep->setDeprecation(MD_NOTDEPRECATED);
    }

    while (XeMessageBlock* blockp = parseBlock(tokens))
    {
        templatep->addBlock(blockp);
    }

    wantClose(tokens, "message", name);
    return templatep.release();
}

XeMessageBlock* XeTemplateParser::parseBlock(XeTemplateTokenizer& tokens)
{
    if (!tokens.want("{"))
    {
        return nullptr;
    }

    const std::string name = nextName(tokens, "not a legal block name: ");

    std::unique_ptr<XeMessageBlock> blockp;
    const std::string type = tokens.next();
    if (type == "Single")
    {
        blockp = std::make_unique<XeMessageBlock>(name.c_str(), MBT_SINGLE);
    }
    else if (type == "Multiple")
    {
        const std::string count = tokens.next();
        if (!b_positive_integer_ok(count.c_str()))
        {
            XE_ERRS() << "not a legal integer for block multiple count: " << count << " at "
                      << tokens.line();
        }
        blockp = std::make_unique<XeMessageBlock>(name.c_str(), MBT_MULTIPLE,
                                                  std::atoi(count.c_str()));
    }
    else if (type == "Variable")
    {
        blockp = std::make_unique<XeMessageBlock>(name.c_str(), MBT_VARIABLE);
    }
    else
    {
        XE_ERRS() << "bad block type: " << type << " at " << tokens.line();
    }

    while (XeMessageVariable* variablep = parseVariable(tokens))
    {
        std::unique_ptr<XeMessageVariable> variable(variablep);
        blockp->addVariable(variable->getName(), variable->getType(), variable->getSize());
    }

    wantClose(tokens, "block", name);
    return blockp.release();
}

XeMessageVariable* XeTemplateParser::parseVariable(XeTemplateTokenizer& tokens)
{
    if (!tokens.want("{"))
    {
        return nullptr;
    }

    const std::string name = nextName(tokens, "Not a legit variable name: ");

    std::unique_ptr<XeMessageVariable> variable;
    const std::string type = tokens.next();
    for (const VariableKeyword& fixed : kFixedTypes)
    {
        if (type == fixed.keyword)
        {
            variable = std::make_unique<XeMessageVariable>(name.c_str(), fixed.type, fixed.size);
            break;
        }
    }
    if (!variable)
    {
        if (type != "Fixed" && type != "Variable")
        {
            XE_ERRS() << "bad variable type: " << type << " at " << tokens.line();
        }
        const std::string size = tokens.next();
        if (!b_positive_integer_ok(size.c_str()))
        {
            XE_ERRS() << "not a legal integer variable size: " << size << " at " << tokens.line();
        }
        variable = std::make_unique<XeMessageVariable>(
            name.c_str(), type == "Fixed" ? MVT_FIXED : MVT_VARIABLE, std::atoi(size.c_str()));
    }

    wantClose(tokens, "variable", name);
    return variable.release();
}
