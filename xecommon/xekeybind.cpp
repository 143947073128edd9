#include "xekeybind.h"

#include <algorithm>

XeKeyData::XeKeyData(std::int32_t mouse, std::uint8_t key, std::uint32_t mask, bool ignoreMasks)
    : mMouse(mouse), mKey(key), mMask(mask), mIgnoreMasks(ignoreMasks)
{
}

bool XeKeyData::isEmpty() const
{
    return mMouse == NO_MOUSE && mKey == NO_KEY;
}

XeKeyBind::XeKeyBind(const XeSD& keyBind)
{
    if (!keyBind.isArray())
    {
        return;
    }
    for (auto it = keyBind.arrayBegin(); it != keyBind.arrayEnd(); ++it)
    {
        const XeSD& entry = *it;
        XeKeyData data;
        if (entry.hasKey("mouse"))
        {
            data.mMouse = entry.at("mouse").toInteger();
        }
        if (entry.hasKey("key"))
        {
            data.mKey = static_cast<std::uint8_t>(entry.at("key").toInteger() & 0xFF);
        }
        if (entry.hasKey("ignore_accelerators"))
        {
            data.mIgnoreMasks = entry.at("ignore_accelerators").toBoolean();
        }
        if (entry.hasKey("mask"))
        {
            data.mMask = static_cast<std::uint32_t>(entry.at("mask").toInteger());
        }
        mData.push_back(data);
    }
}

XeSD XeKeyBind::asXeSD() const
{
    XeSD out = XeSD::newArray();
    for (const XeKeyData& data : mData)
    {
        XeSD entry = XeSD::newMap();
        entry["mouse"] = XeSD(static_cast<XeSD::Integer>(data.mMouse));
        entry["key"] = XeSD(static_cast<XeSD::Integer>(data.mKey));
        entry["mask"] = XeSD(static_cast<XeSD::Integer>(data.mMask));
        if (data.mIgnoreMasks)
        {
            entry["ignore_accelerators"] = XeSD(true);
        }
        out.pushBack(entry);
    }
    return out;
}

bool XeKeyBind::canHandle(std::int32_t mouse, std::uint8_t key, std::uint32_t mask) const
{
    if (mouse == XeKeyData::NO_MOUSE && key == XeKeyData::NO_KEY)
    {
        return false;
    }
    return std::any_of(mData.begin(), mData.end(), [&](const XeKeyData& data) {
        if (data.mMouse != mouse || data.mKey != key)
        {
            return false;
        }
        return data.mMask == mask || (data.mIgnoreMasks && (data.mMask & mask) == data.mMask);
    });
}

bool XeKeyBind::addKeyData(std::int32_t mouse, std::uint8_t key, std::uint32_t mask, bool ignore)
{
    const XeKeyData data(mouse, key, mask, ignore);
    if (!data.isEmpty() && std::find(mData.begin(), mData.end(), data) != mData.end())
    {
        return false;
    }
    mData.push_back(data);
    return true;
}

std::int32_t XeKeyBind::findKeyData(const XeKeyData& data) const
{
    if (data.isEmpty())
    {
        return -1;
    }
    const auto it = std::find(mData.begin(), mData.end(), data);
    return it == mData.end() ? -1 : static_cast<std::int32_t>(it - mData.begin());
}

void XeKeyBind::replaceKeyData(const XeKeyData& data, std::uint32_t index)
{
    if (!data.isEmpty())
    {
        const auto it = std::find(mData.begin(), mData.end(), data);
        if (it != mData.end())
        {
            *it = XeKeyData();
        }
    }
    if (index >= mData.size())
    {
        mData.resize(static_cast<std::size_t>(index) + 1);
    }
    mData[index] = data;
}

void XeKeyBind::resetKeyData(std::uint32_t index)
{
    if (index < mData.size())
    {
        mData[index] = XeKeyData();
    }
}

XeKeyData XeKeyBind::getKeyData(std::uint32_t index) const
{
    return index < mData.size() ? mData[index] : XeKeyData();
}

std::uint32_t XeKeyBind::getDataCount() const
{
    return static_cast<std::uint32_t>(mData.size());
}

bool XeKeyBind::isEmpty() const
{
    return std::all_of(mData.begin(), mData.end(),
                       [](const XeKeyData& data) { return data.isEmpty(); });
}

void XeKeyBind::trimEmpty()
{
    while (!mData.empty() && mData.back().isEmpty())
    {
        mData.pop_back();
    }
}
