#include "xenamevalue.h"

#include "xeerror.h"
#include "xeprintf.h"
#include "xeu64.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

XeStringTable gNameValueStringTable(256);

const std::array<const char*, XeNameValue::TYPE_COUNT> XeNameValue::sTypeStrings = {
    "NULL", "STRING", "F32", "S32", "VEC3", "U32", "CAMERA", "ASSET", "U64"};
const std::array<const char*, XeNameValue::CLASS_COUNT> XeNameValue::sClassStrings = {
    "NULL", "R", "RW"};
const std::array<const char*, XeNameValue::SENDTO_COUNT> XeNameValue::sSendtoStrings = {
    "NULL", "S", "DS", "SV", "DSV"};

namespace
{
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_blanks(const char* p)
{
    while (*p && is_blank(*p))
    {
        ++p;
    }
    return p;
}

// The word at p, at most MAX_WORD_LENGTH characters of it; p moves past the
// whole word, so the cut-off rest of an over-long word is not read as the
// next one.
std::string read_word(const char*& p)
{
    const char* start = p;
    while (*p && !is_blank(*p))
    {
        ++p;
    }
    const auto length = std::min(static_cast<std::size_t>(p - start), XeNameValue::MAX_WORD_LENGTH);
    return std::string(start, length);
}

bool is_word(const char* text, const char* word)
{
    return std::strcmp(text, word) == 0;
}

// A decimal value narrowed to 32 bits; out of range becomes infinite rather
// than undefined.
float to_f32(double value)
{
    if (value > std::numeric_limits<float>::max())
    {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -std::numeric_limits<float>::max())
    {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// The low 32 bits of a signed decimal integer: "-1" is 0xffffffff.
std::uint32_t to_32_bits(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<std::uint32_t>(static_cast<unsigned long long>(value));
}

// Up to three comma-separated numbers, "<x, y, z>" when the text holds a '<'
// anywhere (and then must start with it), else "x, y, z". Reading stops at
// the first mismatch; unread components stay 0, and a non-finite one zeroes
// all three.
std::array<float, 3> to_vec3(const char* text)
{
    std::array<float, 3> v = {0.f, 0.f, 0.f};
    const char* p = text;
    bool ok = true;
    if (std::strchr(text, '<'))
    {
        ok = *p == '<';
        ++p;
    }
    for (int i = 0; ok && i < 3; ++i)
    {
        if (i > 0)
        {
            ok = *p == ',';
            if (!ok)
            {
                break;
            }
            ++p;
        }
        char* end = nullptr;
        const float component = std::strtof(p, &end);
        ok = end != p;
        if (ok)
        {
            v[i] = component;
            p = end;
        }
    }
    if (!std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); }))
    {
        v = {0.f, 0.f, 0.f};
    }
    return v;
}
} // namespace

XeNameValue::XeNameValue(const char* text)
{
    const char* p = skip_blanks(text ? text : "");
    const std::string name = read_word(p);
    p = skip_blanks(p);
    const std::string type = read_word(p);
    p = skip_blanks(p);

    // The optional words are known by their first letters only.
    std::string nvclass = "READ_WRITE";
    if (*p == 'R')
    {
        nvclass = read_word(p);
        p = skip_blanks(p);
    }
    std::string nvsendto = "SIM";
    if (*p == 'S' || (p[0] == 'D' && p[1] == 'S'))
    {
        nvsendto = read_word(p);
        p = skip_blanks(p);
    }

    // The rest of the line, inner and trailing blanks included.
    const std::string value(p, ::strnlen(p, MAX_WORD_LENGTH));
    init(name.c_str(), value.c_str(), type.c_str(), nvclass.c_str(), nvsendto.c_str());
}

XeNameValue::~XeNameValue()
{
    releaseWords();
}

void XeNameValue::releaseWords()
{
    // Every word was interned once by init, so each gives back one reference.
    if (mNVNameTable)
    {
        for (const char* word : {mName, mStringType, mStringClass, mStringSendto})
        {
            mNVNameTable->removeString(word);
        }
    }
    mName = mStringType = mStringClass = mStringSendto = nullptr;
}

void XeNameValue::init(const char* name, const char* data, const char* type, const char* nvclass,
                       const char* nvsendto)
{
    releaseWords();
    mValue = std::monostate{};
    name = name ? name : "";
    data = data ? data : "";
    type = type ? type : "";
    nvclass = nvclass ? nvclass : "";
    nvsendto = nvsendto ? nvsendto : "";

    mNVNameTable = &gNameValueStringTable;
    mName = mNVNameTable->intern(name);
    mStringType = mNVNameTable->intern(type);
    setValue(data);

    if (is_word(nvclass, "R") || is_word(nvclass, "READ_ONLY"))
    {
        mClass = CLASS_READ_ONLY;
        nvclass = sClassStrings[CLASS_READ_ONLY];
    }
    else if (is_word(nvclass, "RW") || is_word(nvclass, "READ_WRITE"))
    {
        mClass = CLASS_READ_WRITE;
        nvclass = sClassStrings[CLASS_READ_WRITE];
    }
    else
    {
        // Left as given, without a report.
        mClass = CLASS_NULL;
    }
    mStringClass = mNVNameTable->intern(nvclass);

    static const std::array<const char*, SENDTO_COUNT> long_sendto = {
        "", "SIM", "SIM_SPACE", "SIM_VIEWER", "SIM_SPACE_VIEWER"};
    mSendto = SENDTO_NULL;
    for (std::int32_t code = SENDTO_SIM; code < SENDTO_COUNT; ++code)
    {
        if (is_word(nvsendto, sSendtoStrings[code]) || is_word(nvsendto, long_sendto[code]))
        {
            mSendto = code;
            break;
        }
    }
    if (mSendto == SENDTO_NULL)
    {
        XE_WARNS() << "XeNameValue::init() - unknown sendto field " << nvsendto << " for NV "
                   << mName;
        mStringSendto = mNVNameTable->intern(sSendtoStrings[SENDTO_SIM]);
    }
    else
    {
        mStringSendto = mNVNameTable->intern(sSendtoStrings[mSendto]);
    }
}

void XeNameValue::setValue(const char* data)
{
    const char* type = mStringType;
    if (is_word(type, "STRING") || is_word(type, "ASSET"))
    {
        mType = is_word(type, "STRING") ? TYPE_STRING : TYPE_ASSET;
        mValue = std::string(data);
    }
    else if (is_word(type, "F32"))
    {
        mType = TYPE_F32;
        mValue = to_f32(std::strtod(data, nullptr));
    }
    else if (is_word(type, "S32"))
    {
        mType = TYPE_S32;
        mValue = static_cast<std::int32_t>(to_32_bits(data));
    }
    else if (is_word(type, "U64"))
    {
        mType = TYPE_U64;
        mValue = str_to_U64(data);
    }
    else if (is_word(type, "VEC3"))
    {
        mType = TYPE_VEC3;
        mValue = to_vec3(data);
    }
    else if (is_word(type, "U32"))
    {
        mType = TYPE_U32;
        mValue = to_32_bits(data);
    }
    else
    {
        XE_WARNS() << "Unknown name value type string " << type << " for " << mName;
        mType = TYPE_NULL;
    }
}

const char* XeNameValue::getString() const
{
    if (mType == TYPE_STRING)
    {
        return std::get<std::string>(mValue).c_str();
    }
    XE_WARNS() << mName << " not a string!";
    return nullptr;
}

std::string XeNameValue::printData() const
{
    switch (mType)
    {
    case TYPE_STRING:
    case TYPE_ASSET:
        return std::get<std::string>(mValue);
    case TYPE_F32:
        return format_to_string("%f", static_cast<double>(std::get<float>(mValue)));
    case TYPE_S32:
        return format_to_string("%d", std::get<std::int32_t>(mValue));
    case TYPE_VEC3:
    {
        const auto& v = std::get<std::array<float, 3>>(mValue);
        return format_to_string("%f, %f, %f", static_cast<double>(v[0]),
                                static_cast<double>(v[1]), static_cast<double>(v[2]));
    }
    case TYPE_U32:
        return format_to_string("%u", std::get<std::uint32_t>(mValue));
    case TYPE_U64:
        return u64_to_string(std::get<std::uint64_t>(mValue));
    default:
        XE_WARNS() << "Trying to print unknown NameValue type " << mStringType;
        return std::string();
    }
}

std::string XeNameValue::printLine() const
{
    // Built by concatenation: words may be far longer than a format buffer.
    std::string line;
    for (const char* word : {mName, mStringType, mStringClass, mStringSendto})
    {
        line += word;
        line += ' ';
    }
    return line + printData();
}
