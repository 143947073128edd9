#pragma once

// Message templates: the definition of every UDP message (name, number,
// frequency class, trust, encoding, deprecation and its ordered blocks of
// typed variables), with the enumerations they use and the size-checked byte
// copy through which every typed field is written and read.

#include "xenameindexedlist.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

class XeMessageSystem;

// Variable type codes; the keyword of each in the template file is given.
enum EMsgVariableType : std::int32_t
{
    MVT_NULL = 0,
    MVT_FIXED = 1,       // "Fixed": raw bytes of the template's length
    MVT_VARIABLE = 2,    // "Variable": raw bytes after a 1-, 2- or 4-byte length
    MVT_U8 = 3,          // "U8"
    MVT_U16 = 4,         // "U16"
    MVT_U32 = 5,         // "U32"
    MVT_U64 = 6,         // "U64"
    MVT_S8 = 7,          // "S8"
    MVT_S16 = 8,         // "S16"
    MVT_S32 = 9,         // "S32"
    MVT_S64 = 10,        // "S64"
    MVT_F32 = 11,        // "F32"
    MVT_F64 = 12,        // "F64"
    MVT_VECTOR3 = 13,    // "XeVector3"
    MVT_VECTOR3D = 14,   // "XeVector3d"
    MVT_VECTOR4 = 15,    // "XeVector4"
    MVT_QUATERNION = 16, // "XeQuaternion": x, y, z of a unit quaternion
    MVT_UUID = 17,       // "XeUUID"
    MVT_BOOL = 18,       // "BOOL"
    MVT_IP_ADDR = 19,    // "IPADDR": network order
    MVT_IP_PORT = 20,    // "IPPORT": big-endian
    MVT_U16Triple = 21,  // no keyword
    MVT_U16Quad = 22,    // no keyword
    MVT_S16Sequence = 23 // no keyword; any even length
};

enum EMsgBlockType : std::int32_t
{
    MBT_NULL = 0,
    MBT_SINGLE = 1,   // exactly one instance
    MBT_MULTIPLE = 2, // the template's number of instances
    MBT_VARIABLE = 3  // a count byte gives 0 to 255 instances
};

// The value is the number of bytes the message number takes on the wire.
enum EMsgFrequency : std::int32_t
{
    MFT_NULL = 0,
    MFT_HIGH = 1,
    MFT_MEDIUM = 2,
    MFT_LOW = 4
};

enum EMsgTrust : std::int32_t
{
    MT_TRUST = 0,
    MT_NOTRUST = 1
};

enum EMsgEncoding : std::int32_t
{
    ME_UNENCODED = 0,
    ME_ZEROCODED = 1
};

enum EMsgDeprecation : std::int32_t
{
    MD_NOTDEPRECATED = 0,
    MD_UDPDEPRECATED = 1,
    MD_UDPBLACKLISTED = 2,
    MD_DEPRECATED = 3
};

// The keyword of a deprecation state ("NotDeprecated", ...).
const char* xe_deprecation_keyword(std::int32_t deprecation);

// A message handler gets the message system and a pointer to its user data.
using XeMessageHandlerFunc = void (*)(XeMessageSystem* msgsystem, void** user_data);

class XeMessageTemplate;

// The message system's tables of templates: by interned name and by full
// message number.
using message_template_name_map_t = std::map<const char*, XeMessageTemplate*>;
using message_template_number_map_t = std::map<std::uint32_t, XeMessageTemplate*>;

// Copies n bytes of a field of the given type into wire (little-endian)
// order; the same copy serves reading. A length that does not fit the type
// is a programming error and fatal. Returns the destination.
void* htolememcpy(void* vs, const void* vct, EMsgVariableType type, std::size_t n);

class XeMessageVariable
{
public:
    XeMessageVariable(const char* name, EMsgVariableType type, std::int32_t size);

    const char* getName() const { return mName; }
    EMsgVariableType getType() const { return mType; }
    std::int32_t getSize() const { return mSize; }

private:
    const char* mName;
    EMsgVariableType mType;
    std::int32_t mSize; // for MVT_VARIABLE the width of the length prefix
};

class XeMessageBlock
{
public:
    XeMessageBlock(const char* name, EMsgBlockType type, std::int32_t count = 1);

    // Appends a variable; a name already in the block is fatal.
    void addVariable(const char* name, EMsgVariableType type, std::int32_t size);

    const char* getName() const { return mName; }
    EMsgBlockType getType() const { return mType; }
    std::int32_t getCount() const { return mNumber; }
    std::int32_t getTotalSize() const { return mTotalSize; }
    const XeMessageVariable* getVariable(const char* name) const;

    XeNameIndexedList<std::unique_ptr<XeMessageVariable>> mMemberVariables;

private:
    const char* mName;
    EMsgBlockType mType;
    std::int32_t mNumber;
    std::int32_t mTotalSize = 0; // -1 once a variable-size variable is held
};

class XeMessageTemplate
{
public:
    XeMessageTemplate(const char* name, std::uint32_t message_number, EMsgFrequency freq);

    // Takes the block; a block name already in the message is fatal.
    void addBlock(XeMessageBlock* blockp);
    // Marks the message black-listed over UDP unless it is already
    // deprecated outright.
    void banUdp();

    const char* getName() const { return mName; }
    std::uint32_t getMessageNumber() const { return mMessageNumber; }
    EMsgFrequency getFrequency() const { return mFrequency; }
    EMsgTrust getTrust() const { return mTrust; }
    void setTrust(EMsgTrust trust) { mTrust = trust; }
    EMsgEncoding getEncoding() const { return mEncoding; }
    void setEncoding(EMsgEncoding encoding) { mEncoding = encoding; }
    EMsgDeprecation getDeprecation() const { return mDeprecation; }
    void setDeprecation(EMsgDeprecation deprecation) { mDeprecation = deprecation; }
    std::int32_t getTotalSize() const { return mTotalSize; }
    const XeMessageBlock* getBlock(const char* name) const;

    bool isBanned(bool trusted_source) const
    {
        return trusted_source ? mBanFromTrusted : mBanFromUntrusted;
    }
    void setHandlerFunc(XeMessageHandlerFunc handler, void* user_data)
    {
        mHandlerFunc = handler;
        mUserData = user_data;
    }
    XeMessageHandlerFunc getHandlerFunc() const { return mHandlerFunc; }
    void* getUserData() const { return mUserData; }
    // Calls the handler with its user data; false when there is none.
    bool callHandlerFunc(XeMessageSystem* msgsystem)
    {
        if (!mHandlerFunc)
        {
            return false;
        }
        mHandlerFunc(msgsystem, &mUserData);
        return true;
    }

    XeNameIndexedList<std::unique_ptr<XeMessageBlock>> mMemberBlocks;

private:
    const char* mName;
    EMsgFrequency mFrequency;
    EMsgTrust mTrust = MT_NOTRUST;
    EMsgEncoding mEncoding = ME_ZEROCODED;
    EMsgDeprecation mDeprecation = MD_NOTDEPRECATED;
    std::uint32_t mMessageNumber;
    std::int32_t mTotalSize = 0;

public:
    std::uint32_t mReceiveCount = 0;
    std::uint32_t mReceiveBytes = 0;
    std::uint32_t mReceiveInvalid = 0;
    float mDecodeTimeThisFrame = 0.f;
    std::uint32_t mTotalDecoded = 0;
    float mTotalDecodeTime = 0.f;
    float mMaxDecodeTimePerMsg = 0.f;
    bool mBanFromTrusted = false;
    bool mBanFromUntrusted = false;

private:
    XeMessageHandlerFunc mHandlerFunc = nullptr;
    void* mUserData = nullptr;
};
