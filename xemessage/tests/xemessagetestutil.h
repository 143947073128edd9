#pragma once

// Helpers shared by the message library's tests: parsing template texts into
// owned templates, and error records sent where death tests look.

#include "xeapr.h"
#include "xelogcapture.h"
#include "xemessagestringtable.h"
#include "xemessagetemplate.h"
#include "xetemplateparser.h"
#include "xetemplatetokenizer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Error records end the process; death tests send them to stderr so that the
// expected text can be matched there.
inline void recordToStderr()
{
    XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
}

// The message system asks for the portable runtime's global pool.
inline void ensureAprReady()
{
    if (!xe_apr_is_ready())
    {
        xe_init_apr();
    }
}

inline const char* iname(const char* name)
{
    return xe_intern_message_name(name);
}

// The templates of a template file text, in file order, owned.
struct ParsedTemplates
{
    float version = 0.f;
    std::vector<std::unique_ptr<XeMessageTemplate>> templates;

    XeMessageTemplate* find(const char* name) const
    {
        const char* interned = iname(name);
        for (const auto& t : templates)
        {
            if (t->getName() == interned)
            {
                return t.get();
            }
        }
        return nullptr;
    }
};

inline ParsedTemplates parseTemplates(const std::string& text)
{
    XeTemplateTokenizer tokens(text);
    XeTemplateParser parser(tokens);
    ParsedTemplates out;
    out.version = parser.getVersion();
    for (auto it = parser.getMessagesBegin(); it != parser.getMessagesEnd(); ++it)
    {
        out.templates.emplace_back(*it);
    }
    return out;
}

// The maps the message system keeps: by interned name and by number.
struct TemplateMaps
{
    std::map<const char*, XeMessageTemplate*> byName;
    std::map<std::uint32_t, XeMessageTemplate*> byNumber;

    explicit TemplateMaps(const ParsedTemplates& parsed)
    {
        for (const auto& t : parsed.templates)
        {
            byName[t->getName()] = t.get();
            byNumber[t->getMessageNumber()] = t.get();
        }
    }
};
