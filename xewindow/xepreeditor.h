#pragma once

// What a text widget offers the window so that an input method can compose
// text inside it: the widget shows the composition (preedit) text inline and
// takes the committed characters. Positions and lengths count 32-bit
// characters; coordinates are GL ones and rectangles are left, top, right,
// bottom in GL coordinates. The window calls these on the main thread only.

#include "xewindow.h"

#include <cstdint>
#include <string>
#include <vector>

class XePreeditor
{
public:
    struct Rect
    {
        std::int32_t mLeft = 0;
        std::int32_t mTop = 0;
        std::int32_t mRight = 0;
        std::int32_t mBottom = 0;
    };

    virtual ~XePreeditor() = default;

    // Drops the current preedit text.
    virtual void resetPreedit() = 0;
    // Shows the preedit text in segments (character counts) with a standout
    // flag per segment and the caret at the given character.
    virtual void updatePreedit(const std::u32string& preedit, const std::vector<std::int32_t>& segments,
                               const std::vector<bool>& standouts, std::int32_t caret) = 0;
    // Turns existing text into preedit text.
    virtual void markAsPreedit(std::int32_t position, std::int32_t length) = 0;
    virtual void getPreeditRange(std::int32_t* position, std::int32_t* length) const = 0;
    virtual void getSelectionRange(std::int32_t* position, std::int32_t* length) const = 0;
    // Query -1 is the caret, else an offset from the start of the preedit;
    // control may be null.
    virtual bool getPreeditLocation(std::int32_t query, XeCoordGL* caret, Rect* bounds, Rect* control) const = 0;
    virtual std::int32_t getPreeditFontSize() const = 0;
    virtual std::u32string getPreeditString() const = 0;
    // Inserts a committed character.
    virtual bool handleUnicodeCharHere(char32_t character) = 0;
};
