#pragma once

// Lists the entries of one directory whose names match a glob mask, one
// name per call. Names come in the order the system gives them; "." and ".."
// never come; subdirectories are listed like files but not entered.
//
// Masks: "*" any run of characters (as the first character of the mask it
// needs at least one, and not a leading dot, so hidden names are left out),
// "?" one character, "{a,b}" either alternative, "[...]" a class ("[!...]"
// negated). The whole name must match; case matters.

#include <string>

class XeDirIterator
{
public:
    // Never throws: a directory that cannot be listed or a bad mask leaves
    // the iterator invalid (logged once here), and next() then answers false.
    XeDirIterator(const std::string& dirname, const std::string& mask);
    ~XeDirIterator();

    XeDirIterator(const XeDirIterator&) = delete;
    XeDirIterator& operator=(const XeDirIterator&) = delete;

    // The next matching name (no directory part); false and an empty name
    // at the end.
    bool next(std::string& fname);

private:
    class Impl;
    Impl* mImpl;
};

// The regular expression of a glob mask. A brace without its partner makes
// the mask unusable: it is logged, and *ok (when given) is set false.
std::string glob_to_regex(const std::string& glob, bool* ok = nullptr);
