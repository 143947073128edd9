#pragma once

// A notecard asset: text with inventory items embedded in it. The format is
// a text header, a block of embedded items in the item legacy text, then the
// text preceded by its byte length. Editors decide how the text refers to
// its items; the notecard only keeps them in order.

#include "xeinventory.h"
#include "xepointer.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class XeNotecard
{
public:
    using item_list_t = std::vector<XePointer<XeInventoryItem>>;

    // The longest text the notecard editor accepts.
    static constexpr std::int32_t MAX_SIZE = 65536;

    explicit XeNotecard(std::int32_t max_text_length = MAX_SIZE);
    virtual ~XeNotecard() = default;

    // Shares the items; a null entry is an empty slot.
    void setItems(const item_list_t& items) { mItems = items; }
    void setText(const std::string& text) { mText = text; }
    const item_list_t& getItems() const { return mItems; }
    const std::string& getText() const { return mText; }
    std::int32_t getVersion() const { return mVersion; }
    std::int32_t getEmbeddedVersion() const { return mEmbeddedVersion; }

    // False when an embedded item cannot be written.
    bool exportStream(std::ostream& output) const;
    bool exportEmbeddedItemsStream(std::ostream& output) const;
    // False with a WARNING on any fault; items read before it stay listed
    // and the text is only replaced once all of it was read.
    bool importStream(std::istream& input);
    // Appends the items it reads to the list.
    bool importEmbeddedItemsStream(std::istream& input);

private:
    item_list_t mItems;
    std::string mText;
    std::int32_t mMaxText;
    std::int32_t mVersion = 0;
    std::int32_t mEmbeddedVersion = 0;
};
