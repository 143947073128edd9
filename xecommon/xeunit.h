#pragma once

// Numbers that carry their unit in their type, so that seconds cannot be
// passed where milliseconds are meant and bytes convert to kilobytes by
// themselves. XeUnit<float, XeUnits::Seconds> holds a float that counts
// seconds; it converts implicitly to any unit of the same quantity
// (XeUnit<double, XeUnits::Milliseconds> holds the same time times 1000).
// Written to a stream, a value is its number followed directly by the unit's
// label: "1.5s", "512KB".

#include <compare>
#include <ostream>
#include <type_traits>

namespace XeUnits
{
// Each unit names the base unit of its quantity, how many base units one of
// it is, and its label. Units of one quantity share a base unit.
#define XE_DECLARE_UNIT_(Name, Base, Scale, Label)                       \
    struct Name                                                          \
    {                                                                    \
        using base_unit_t = Base;                                        \
        static constexpr long double scale = (Scale);                    \
        static constexpr const char* getUnitLabel() { return Label; }    \
    }

XE_DECLARE_UNIT_(Seconds, Seconds, 1.0L, "s");
XE_DECLARE_UNIT_(Milliseconds, Seconds, 1.0e-3L, "ms");
// The label the statistics have always written for microseconds.
XE_DECLARE_UNIT_(Microseconds, Seconds, 1.0e-6L, "\t<s");

XE_DECLARE_UNIT_(Bytes, Bytes, 1.0L, "B");
XE_DECLARE_UNIT_(Kilobytes, Bytes, 1024.0L, "KB");
XE_DECLARE_UNIT_(Megabytes, Bytes, 1024.0L * 1024.0L, "MB");

XE_DECLARE_UNIT_(Percent, Percent, 1.0L, "%");
XE_DECLARE_UNIT_(Meters, Meters, 1.0L, "m");
XE_DECLARE_UNIT_(Kilotriangles, Kilotriangles, 1.0L, "ktris");

#undef XE_DECLARE_UNIT_
} // namespace XeUnits

template <typename UNIT_A, typename UNIT_B>
inline constexpr bool xe_same_quantity_v =
    std::is_same_v<typename UNIT_A::base_unit_t, typename UNIT_B::base_unit_t>;

template <typename STORAGE, typename UNITS>
class XeUnit
{
public:
    using storage_t = STORAGE;
    using unit_t = UNITS;

    constexpr XeUnit(storage_t value = storage_t()) : mValue(value) {}

    // The same amount in another unit of the same quantity (or another
    // storage type), converted through the base unit.
    template <typename OTHER_STORAGE, typename OTHER_UNITS,
              typename = std::enable_if_t<xe_same_quantity_v<UNITS, OTHER_UNITS>>>
    constexpr XeUnit(XeUnit<OTHER_STORAGE, OTHER_UNITS> other)
        : mValue(convert<OTHER_UNITS>(other.value()))
    {
    }

    constexpr storage_t value() const { return mValue; }
    void value(storage_t value) { mValue = value; }

    // The amount as a plain number in another unit of the same quantity.
    template <typename OTHER_UNITS>
    constexpr storage_t valueInUnits() const
    {
        static_assert(xe_same_quantity_v<UNITS, OTHER_UNITS>, "units of different quantities");
        return static_cast<storage_t>(static_cast<long double>(mValue) * UNITS::scale / OTHER_UNITS::scale);
    }

    static constexpr const char* getUnitLabel() { return UNITS::getUnitLabel(); }

    template <typename OS, typename OU>
    XeUnit& operator+=(XeUnit<OS, OU> other)
    {
        mValue += XeUnit(other).value();
        return *this;
    }
    template <typename OS, typename OU>
    XeUnit& operator-=(XeUnit<OS, OU> other)
    {
        mValue -= XeUnit(other).value();
        return *this;
    }
    XeUnit& operator*=(storage_t factor)
    {
        mValue *= factor;
        return *this;
    }
    XeUnit& operator/=(storage_t divisor)
    {
        mValue /= divisor;
        return *this;
    }

    friend constexpr XeUnit operator+(XeUnit a, XeUnit b) { return XeUnit(a.mValue + b.mValue); }
    friend constexpr XeUnit operator-(XeUnit a, XeUnit b) { return XeUnit(a.mValue - b.mValue); }
    friend constexpr XeUnit operator-(XeUnit a) { return XeUnit(-a.mValue); }
    friend constexpr XeUnit operator*(XeUnit a, storage_t factor) { return XeUnit(a.mValue * factor); }
    friend constexpr XeUnit operator*(storage_t factor, XeUnit a) { return XeUnit(factor * a.mValue); }
    friend constexpr XeUnit operator/(XeUnit a, storage_t divisor) { return XeUnit(a.mValue / divisor); }
    // The ratio of two amounts of one quantity is a plain number.
    template <typename OS, typename OU>
    friend constexpr storage_t operator/(XeUnit a, XeUnit<OS, OU> b)
    {
        return a.mValue / XeUnit(b).value();
    }

    template <typename OS, typename OU, typename = std::enable_if_t<xe_same_quantity_v<UNITS, OU>>>
    constexpr bool operator==(XeUnit<OS, OU> other) const
    {
        return compare(other) == 0;
    }
    template <typename OS, typename OU, typename = std::enable_if_t<xe_same_quantity_v<UNITS, OU>>>
    constexpr auto operator<=>(XeUnit<OS, OU> other) const
    {
        return compare(other);
    }

private:
    template <typename FROM_UNITS, typename FROM_STORAGE>
    static constexpr storage_t convert(FROM_STORAGE value)
    {
        if constexpr (std::is_same_v<FROM_UNITS, UNITS>)
        {
            return static_cast<storage_t>(value);
        }
        else
        {
            return static_cast<storage_t>(static_cast<long double>(value) * FROM_UNITS::scale / UNITS::scale);
        }
    }

    // Compared in the base unit, so that neither side is rounded to the
    // other's storage type first.
    template <typename OS, typename OU>
    constexpr std::partial_ordering compare(XeUnit<OS, OU> other) const
    {
        const long double mine = static_cast<long double>(mValue) * UNITS::scale;
        const long double theirs = static_cast<long double>(other.value()) * OU::scale;
        return mine <=> theirs;
    }

    storage_t mValue;
};

template <typename STORAGE, typename UNITS>
std::ostream& operator<<(std::ostream& out, const XeUnit<STORAGE, UNITS>& amount)
{
    return out << amount.value() << UNITS::getUnitLabel();
}
