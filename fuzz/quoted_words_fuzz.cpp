// Splitting text into words with quotes and escapes, as command lines for
// child processes and chat commands are split. The delimiter, quote and
// escape sets come from the input too.

#include "xefuzzsupport.h"
#include "xestringutil.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    FuzzedDataProvider input(data, size);
    const std::string drop = input.ConsumeRandomLengthString(4);
    const std::string keep = input.ConsumeRandomLengthString(4);
    const std::string quotes = input.ConsumeRandomLengthString(3);
    const std::string escapes = input.ConsumeRandomLengthString(2);
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::vector<std::string> words;
    XeStringUtil::splitQuotedTokens(text, words, drop, keep, quotes, escapes);
    XeStringUtil::splitQuotedTokens(text, words, " \t", "", "\"'", "\\");
    XeStringUtil::splitWords(text, " ", "|;", "\"", "");
    std::vector<std::string> tokens;
    XeStringUtil::splitTokens(text, tokens, drop.empty() ? std::string(",") : drop);
    return 0;
}
