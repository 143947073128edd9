#pragma once

// Name-value pairs: typed, named values that simulators attach to world
// objects as one line of text each ("FirstName STRING RW DS Resident").
// Every word of a pair is interned in gNameValueStringTable, so equal names
// are one pointer and objects can look their pairs up by pointer.

#include "xestringtable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

// The table the words of every pair are interned in (256 buckets).
extern XeStringTable gNameValueStringTable;

class XeNameValue
{
public:
    enum Type : std::int32_t
    {
        TYPE_NULL = 0,
        TYPE_STRING = 1,
        TYPE_F32 = 2,
        TYPE_S32 = 3,
        TYPE_VEC3 = 4,
        TYPE_U32 = 5,
        TYPE_CAMERA = 6, // listed, but no type word selects it
        TYPE_ASSET = 7,
        TYPE_U64 = 8,
        TYPE_COUNT
    };
    enum Class : std::int32_t
    {
        CLASS_NULL = 0,
        CLASS_READ_ONLY = 1,
        CLASS_READ_WRITE = 2,
        CLASS_COUNT
    };
    enum Sendto : std::int32_t
    {
        SENDTO_NULL = 0,
        SENDTO_SIM = 1,
        SENDTO_SIM_SPACE = 2,
        SENDTO_SIM_VIEWER = 3,
        SENDTO_SIM_SPACE_VIEWER = 4,
        SENDTO_COUNT
    };

    // The word lists, indexed by code.
    static const std::array<const char*, TYPE_COUNT> sTypeStrings;
    static const std::array<const char*, CLASS_COUNT> sClassStrings;
    static const std::array<const char*, SENDTO_COUNT> sSendtoStrings;

    // The longest word or value taken from a line. Longer ones are cut here
    // (the rest of an over-long word is skipped with it), so a line of any
    // length parses in bounded pieces.
    static constexpr std::size_t MAX_WORD_LENGTH = 2047;

    // The kept value: text for STRING and ASSET, three floats for VEC3,
    // nothing for types without a value.
    using Value = std::variant<std::monostate, std::string, float, std::int32_t,
                               std::array<float, 3>, std::uint32_t, std::uint64_t>;

    // Parses one line: name, type word, optional class word (recognised by a
    // leading R), optional send-to word (recognised by a leading S or DS),
    // then the rest of the line, unchanged, as the value.
    explicit XeNameValue(const char* text);
    // Gives the pair's words back to the table.
    ~XeNameValue();
    XeNameValue(const XeNameValue&) = delete;
    XeNameValue& operator=(const XeNameValue&) = delete;

    // Sets name, words, codes and value from the five texts; a pair that
    // already held words gives them back first.
    void init(const char* name, const char* data, const char* type, const char* nvclass,
              const char* nvsendto);

    // The kept text of a STRING pair, valid while the pair lives; null (with
    // a warning) for every other type.
    const char* getString() const;
    // The value as text, by type; empty (with a warning) for types without a
    // value.
    std::string printData() const;
    // "name type class sendto " followed by printData().
    std::string printLine() const;

    // Interned words: equal words of any two pairs are the same pointer.
    const char* getName() const { return mName; }
    const char* getTypeString() const { return mStringType; }
    const char* getClassString() const { return mStringClass; }
    const char* getSendtoString() const { return mStringSendto; }
    std::int32_t getType() const { return mType; }
    std::int32_t getClass() const { return mClass; }
    std::int32_t getSendto() const { return mSendto; }
    const Value& getValue() const { return mValue; }
    XeStringTable* getTable() const { return mNVNameTable; }

private:
    void releaseWords();
    void setValue(const char* data);

    const char* mName = nullptr;
    const char* mStringType = nullptr;
    std::int32_t mType = TYPE_NULL;
    const char* mStringClass = nullptr;
    std::int32_t mClass = CLASS_NULL;
    const char* mStringSendto = nullptr;
    std::int32_t mSendto = SENDTO_NULL;
    Value mValue;
    XeStringTable* mNVNameTable = nullptr;
};
