// Input-method support of the SDL window: one text widget at a time (the
// preeditor) shows the composition inline and takes the committed text. The
// native side is the system's text input: started while a widget allows it,
// stopped otherwise, with the composition placed at the widget's caret.
// Every preeditor call happens on the main thread.

#include "xewindowsdl.h"

#include "xepreeditor.h"
#include "xeunicode.h"

#include <algorithm>
#include <cstring>

namespace
{
XeWindowSDLFactory& factory()
{
    return XeWindowSDLFactory::get();
}

std::uint32_t utf16Units(const std::u32string& text, std::size_t from, std::size_t count)
{
    std::uint32_t units = 0;
    for (std::size_t i = from; i < from + count && i < text.size(); ++i)
    {
        units += text[i] > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::int32_t clampTo(std::int32_t value, std::int32_t low, std::int32_t high)
{
    return std::max(low, std::min(value, high));
}
} // namespace

void XeWindowSDL::allowLanguageTextInput(XePreeditor* preeditor, bool allow)
{
    if (allow == mLanguageTextInputAllowed)
    {
        return;
    }
    if (preeditor != mPreeditor)
    {
        // Only the current widget may close the input method.
        if (!allow)
        {
            return;
        }
        mPreeditor = preeditor;
    }
    else if (!allow)
    {
        // Closed first, so that completing the composition does not reopen
        // the system's side just before it is stopped.
        mLanguageTextInputAllowed = false;
        interruptLanguageTextInput();
        mPreeditor = nullptr;
    }
    mLanguageTextInputAllowed = allow;
    if (allow)
    {
        postWork([]() { factory().startTextInput(); });
    }
    else
    {
        postWork([]() { factory().stopTextInput(); });
    }
}

void XeWindowSDL::setLanguageTextInput(const XeCoordGL& position)
{
    if (!mLanguageTextInputAllowed)
    {
        return;
    }
    XeCoordWindow window;
    if (!convertGLToWindow(position, &window))
    {
        return;
    }
    const bool moved = window.mY != mLastImePosition.mY ||
                       (window.mX >= 0 && window.mY >= 0 && window.mX != mLastImePosition.mX);
    if (!moved)
    {
        return;
    }
    mLastImePosition = window;
    const Rect rect{window.mX, window.mY, window.mX, window.mY};
    postWork([rect]() { factory().setTextInputRect(rect); });
}

void XeWindowSDL::updateLanguageTextInputArea()
{
    if (!mPreeditor)
    {
        return;
    }
    XeCoordGL caret;
    XePreeditor::Rect bounds;
    if (!mPreeditor->getPreeditLocation(-1, &caret, &bounds, nullptr))
    {
        return;
    }
    XeCoordWindow caretWindow;
    XeCoordWindow topLeft;
    XeCoordWindow bottomRight;
    if (!convertGLToWindow(caret, &caretWindow) || !convertGLToWindow(XeCoordGL(bounds.mLeft, bounds.mTop), &topLeft) ||
        !convertGLToWindow(XeCoordGL(bounds.mRight, bounds.mBottom), &bottomRight))
    {
        return;
    }
    // The candidates go next to the caret and keep clear of the text line.
    const Rect rect{caretWindow.mX, std::min(topLeft.mY, bottomRight.mY), std::max(caretWindow.mX, bottomRight.mX),
                    std::max(topLeft.mY, bottomRight.mY)};
    postWork([rect]() { factory().setTextInputRect(rect); });
}

void XeWindowSDL::interruptLanguageTextInput()
{
    if (!mPreeditor)
    {
        return;
    }
    // The system cannot be told to complete its composition: what it shows
    // is committed here, then its own composition is dropped.
    if (!mShownPreedit.empty())
    {
        ImeComposition commit;
        commit.mHasResult = true;
        commit.mResult = mShownPreedit;
        commit.mHasPreedit = true;
        handleImeComposition(commit);
        if (mLanguageTextInputAllowed)
        {
            postWork([]() {
                factory().stopTextInput();
                factory().startTextInput();
            });
        }
    }
}

void XeWindowSDL::handleImeComposition(const ImeComposition& composition)
{
    if (!mPreeditor || (!composition.mHasResult && !composition.mHasPreedit))
    {
        return;
    }
    const std::u32string& result = composition.mResult;
    const std::u32string preedit = composition.mHasPreedit ? composition.mPreedit : std::u32string();
    const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(preedit.size(), INT32_MAX));
    const std::int32_t caret = composition.mCaret >= 0 ? std::min(composition.mCaret, length) : length;
    if (!preedit.empty() || !result.empty())
    {
        mPreeditor->resetPreedit();
        for (char32_t character : result)
        {
            mPreeditor->handleUnicodeCharHere(character);
        }
    }
    // The system reports no clauses: one segment, nothing standing out.
    std::vector<std::int32_t> segments;
    std::vector<bool> standouts;
    if (!preedit.empty())
    {
        segments.push_back(length);
        standouts.push_back(false);
    }
    mShownPreedit = preedit;
    mPreeditor->updatePreedit(preedit, segments, standouts, caret);
    updateLanguageTextInputArea();
}

std::u32string XeWindowSDL::findImeContext(const std::u32string& text, std::int32_t focus, std::int32_t length,
                                           std::int32_t* start)
{
    const std::int32_t size = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 2));
    focus = clampTo(focus, 0, size);
    length = clampTo(length, 0, size - focus);
    const std::int32_t endLimit = std::min(size, focus + length + IME_CONTEXT_CHARS);
    std::int32_t end = endLimit;
    for (std::int32_t i = focus + length; i < endLimit; ++i)
    {
        if (text[i] == U'\n')
        {
            end = i;
            break;
        }
    }
    const std::int32_t startLimit = std::max(0, focus - IME_CONTEXT_CHARS);
    std::int32_t begin = startLimit;
    for (std::int32_t i = focus - 1; i >= startLimit; --i)
    {
        if (text[i] == U'\n')
        {
            begin = i + 1;
            break;
        }
    }
    if (start)
    {
        *start = begin;
    }
    return text.substr(begin, end - begin);
}

std::uint32_t XeWindowSDL::fillImeReconvertString(const std::u32string& context, std::int32_t focus,
                                                  std::int32_t length, void* data)
{
    const std::u16string text = wstring_to_utf16(context);
    const std::uint32_t units = static_cast<std::uint32_t>(text.size());
    const std::uint32_t size = 2 * units + sizeof(ImeReconvertString) + 2;
    if (!data)
    {
        return size;
    }
    std::uint32_t declared = 0;
    std::memcpy(&declared, data, sizeof(declared));
    if (declared < size)
    {
        return size;
    }
    const std::int32_t chars = static_cast<std::int32_t>(std::min<std::size_t>(context.size(), INT32_MAX / 2));
    focus = clampTo(focus, 0, chars);
    length = clampTo(length, 0, chars - focus);
    ImeReconvertString header;
    header.mSize = declared;
    header.mVersion = 0;
    header.mStrLen = units;
    header.mStrOffset = sizeof(ImeReconvertString);
    header.mCompStrLen = utf16Units(context, focus, length);
    header.mCompStrOffset = 2 * utf16Units(context, 0, focus);
    header.mTargetStrLen = 0;
    header.mTargetStrOffset = header.mCompStrOffset;
    auto* bytes = static_cast<unsigned char*>(data);
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), text.data(), 2 * units);
    std::memset(bytes + sizeof(header) + 2 * units, 0, 2);
    return size;
}
