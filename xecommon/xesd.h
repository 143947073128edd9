#pragma once

#include "xesdallocator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class XeUUID;
class XeDate;
class XeURI;

// The self-describing value that carries structured data through the whole
// program: messages, capability bodies, settings, cached files and event
// payloads.
//
// A value is Undefined or holds one of ten kinds: Boolean, Integer, Real,
// String, UUID, Date, URI, Binary, Map or Array. Maps and arrays hold XeSD
// values again, so every value is a tree.
//
// An XeSD is one pointer to a reference-counted implementation object; a null
// pointer means Undefined. Copies share the object. Every modifying operation
// first makes the object behind its handle private (copy on write, one level
// at a time on the way down a tree), so a change through one handle is never
// seen through another.
//
// Read-only operations never allocate, never change the kind and never fail:
// a conversion of an unsuited kind or a missed look-up answers with a
// documented default (false, 0, 0.0, "", the null id, the epoch, an empty URI,
// Undefined). Modifying map operations turn a value of any other kind into an
// empty map first; modifying array operations likewise into an empty array.
//
// Not synchronised: a value, and every value that shares objects with it, is
// used by one thread at a time. Trees cross threads by handing the whole tree
// over.
class XeSD
{
public:
    class Impl;

    using Boolean = bool;
    using Integer = std::int32_t;
    using Real = double;
    using String = std::string;
    using Binary = std::vector<std::uint8_t>;
    // Keys are ordered as unsigned bytes, a shorter key before its
    // extensions; look-ups take character ranges without building strings.
    struct KeyLess
    {
        using is_transparent = void;
        bool operator()(std::string_view lhs, std::string_view rhs) const noexcept
        {
            // Keys are short: a loop in place beats a call to memcmp.
            const std::size_t common = lhs.size() < rhs.size() ? lhs.size() : rhs.size();
            for (std::size_t i = 0; i < common; ++i)
            {
                if (lhs[i] != rhs[i])
                {
                    return static_cast<unsigned char>(lhs[i]) < static_cast<unsigned char>(rhs[i]);
                }
            }
            return lhs.size() < rhs.size();
        }
    };
    // Entries come from the per-thread blocks of XeSDAllocator.
    using Map = std::map<String, XeSD, KeyLess, XeSDAllocator<std::pair<const String, XeSD>>>;
    using Array = std::vector<XeSD>;

    using map_iterator = Map::iterator;
    using map_const_iterator = Map::const_iterator;
    using array_iterator = Array::iterator;
    using array_const_iterator = Array::const_iterator;

    // The type codes; typeString() gives their names.
    enum Type : int
    {
        TypeUndefined = 0,
        TypeBoolean = 1,
        TypeInteger = 2,
        TypeReal = 3,
        TypeString = 4,
        TypeUUID = 5,
        TypeDate = 6,
        TypeURI = 7,
        TypeBinary = 8,
        TypeMap = 9,
        TypeArray = 10,
    };
    static constexpr int TypeCount = 11;

    using TypeCounts = std::array<std::int32_t, TypeCount>;

    // Construction and assignment. Copies share; a moved-from value is
    // Undefined.
    XeSD();
    ~XeSD();
    XeSD(const XeSD& other);
    XeSD(XeSD&& other) noexcept;
    XeSD& operator=(const XeSD& other);
    XeSD& operator=(XeSD&& other) noexcept;

    XeSD(Boolean v);
    XeSD(Integer v);
    XeSD(Real v);
    XeSD(const String& v);
    XeSD(String&& v);
    // A null pointer gives an empty String, not Undefined.
    XeSD(const char* v);
    XeSD(const XeUUID& v);
    XeSD(XeUUID&& v);
    XeSD(const XeDate& v);
    XeSD(XeDate&& v);
    XeSD(const XeURI& v);
    XeSD(const Binary& v);
    XeSD(Binary&& v);

    // Replace the value. Assigning to an unshared value of the same kind
    // overwrites it in place without allocating; otherwise a new object is
    // made and other holders of the old one keep their value.
    void assign(Boolean v);
    void assign(Integer v);
    void assign(Real v);
    void assign(const String& v);
    void assign(String&& v);
    // A null pointer assigns an empty String.
    void assign(const char* v);
    void assign(const XeUUID& v);
    void assign(XeUUID&& v);
    void assign(const XeDate& v);
    void assign(XeDate&& v);
    void assign(const XeURI& v);
    void assign(XeURI&& v);
    void assign(const Binary& v);
    void assign(Binary&& v);

    // Back to Undefined.
    void clear();

    // Queries.
    Type type() const;
    // The name of a type code; other codes give "** invalid type value N".
    static std::string typeString(int type);
    // Entries of a Map, elements of an Array, bytes of a String, else 0.
    std::size_t size() const;

    bool isUndefined() const { return type() == TypeUndefined; }
    bool isDefined() const { return type() != TypeUndefined; }
    bool isBoolean() const { return type() == TypeBoolean; }
    bool isInteger() const { return type() == TypeInteger; }
    bool isReal() const { return type() == TypeReal; }
    bool isString() const { return type() == TypeString; }
    bool isUUID() const { return type() == TypeUUID; }
    bool isDate() const { return type() == TypeDate; }
    bool isURI() const { return type() == TypeURI; }
    bool isBinary() const { return type() == TypeBinary; }
    bool isMap() const { return type() == TypeMap; }
    bool isArray() const { return type() == TypeArray; }

    // Conversions; they never change the value.
    //  - toBoolean: Boolean itself; Integer/Real not zero (NaN is false);
    //    String, Map and Array not empty; every other kind false.
    //  - toInteger: Real and Date truncated toward zero, out of the 32-bit
    //    range -2147483648 and NaN 0; String parsed as a Real first.
    //  - toReal: a String must hold one number and nothing else ("12 " is
    //    0.0), leading white space allowed.
    //  - toString: Integer "%d", Real "%lg", Boolean "true" or "", UUID,
    //    Date and URI in their text forms; containers and Binary "".
    Boolean toBoolean() const;
    Integer toInteger() const;
    Real toReal() const;
    String toString() const;
    // UUID, Date and URI give themselves; a String is parsed; any other kind
    // gives the null id, the epoch or an empty URI.
    XeUUID toUUID() const;
    XeDate toDate() const;
    XeURI toURI() const;
    // The bytes of a Binary; any other kind (String included) gives an
    // empty vector.
    const Binary& toBinary() const;
    // The stored string of a String without copying; any other kind gives an
    // empty string (no conversion).
    const String& stringRef() const;

    // The value as the text of an XML-RPC <value> element, for placing a
    // whole tree as a method-call parameter: compact, no line breaks. Texts,
    // URIs and map keys escape '&', '<' and '>' only; Undefined is <nil/>,
    // a Real is printed with "%f", a Date as UTC YYYY-MM-DDTHH:MM:SS and a
    // Binary in base64.
    String toXMLRPCValue() const;

    // Map operations.
    // Makes the value a private map and returns the entry, adding an
    // Undefined one when the key is missing.
    XeSD& operator[](std::string_view key);
    // The entry, or a shared Undefined value when the key is missing or the
    // value is not a map.
    const XeSD& at(std::string_view key) const;
    // A copy (sharing) of the entry, or Undefined.
    XeSD get(std::string_view key) const;
    // Adds the entry only when the key is absent; returns this value so
    // that calls chain.
    XeSD& insert(std::string_view key, const XeSD& value);
    void erase(std::string_view key);
    // True only for a map that holds the key.
    bool hasKey(std::string_view key) const;
    // A new Array of the keys as Strings, in key order (empty for non-maps).
    XeSD keys() const;
    // Modifying forms make the value a private map first; the read-only
    // forms give an empty range for a value that is not a map.
    map_iterator mapBegin();
    map_iterator mapEnd();
    map_const_iterator mapBegin() const;
    map_const_iterator mapEnd() const;
    static XeSD newMap();

    // Array operations.
    // Makes the value a private array; an index above 2147483647 is taken as
    // 0; an index at or past the end grows the array with Undefined
    // elements.
    XeSD& operator[](std::size_t index);
    // The element, or a shared Undefined value when the index is above
    // 2147483647, past the end, or the value is not an array.
    const XeSD& at(std::size_t index) const;
    // A copy (sharing) of the element, or Undefined (negative indices too).
    XeSD get(Integer index) const;
    // Grows the array as needed; a negative index leaves an empty private
    // array and stores nothing.
    void set(Integer index, const XeSD& value);
    // Inserts before the element at the index. An index at or past the end
    // first grows the array to index+1 elements, so the value lands at the
    // index followed by one Undefined element. Negative indices store
    // nothing. Returns this value.
    XeSD& insert(Integer index, const XeSD& value);
    // Removes the element; out-of-range indices do nothing further.
    void erase(Integer index);
    // Appends a copy (sharing) and returns the new last element.
    XeSD& pushBack(const XeSD& value);
    array_iterator arrayBegin();
    array_iterator arrayEnd();
    array_const_iterator arrayBegin() const;
    array_const_iterator arrayEnd() const;
    static XeSD newArray();

    // Diagnostics. calcStats adds this tree's objects per type code to
    // `counts`, and those held by more than one handle to `shared`.
    // dumpStats writes those counts (and, for a map, the global counters)
    // to standard output.
    void calcStats(TypeCounts& counts, TypeCounts& shared) const;
    void dumpStats() const;

    // Process-wide counters: handles alive / ever constructed, and
    // implementation objects alive / ever constructed.
    static std::int32_t outstandingCount();
    static std::int32_t allocationCount();
    static std::int32_t implOutstandingCount();
    static std::int32_t implAllocationCount();

private:
    friend class Impl;

    Impl* mImpl;
};
