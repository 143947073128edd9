#pragma once

#include "xesd.h"

#include <boost/json/fwd.hpp>

// Conversion between XeSD trees and boost.json values, for the web services
// that speak JSON. Reading and writing JSON text is left to boost.json.
//
// From JSON: null is Undefined; integers keep their low 32 bits read as a
// signed number (2^32 + 5 becomes 5); an unsigned number above the signed
// 64-bit range throws boost.json's number-conversion error
// (boost::system::system_error); doubles are Reals; an object that holds a
// key twice keeps the later value.
//
// To JSON: Integers are sign-extended to 64 bits; String, UUID, Date and URI
// become strings in their text forms (so a UUID comes back as a String);
// maps become objects with their members in key order. Binary has no JSON
// form: passing one is a programming error and ends the process.
//
// Both recurse once per nesting level; boost.json's parser bounds the depth
// of what arrives from outside.
XeSD XesdFromJson(const boost::json::value& val);
boost::json::value XesdToJson(const XeSD& val);
