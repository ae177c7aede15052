// The read-only collections of the Request object: a dictionary of names
// (QueryString, Form, Cookies, ServerVariables) whose items are string lists.
#pragma once

#include <norva/asp.h>

#include <string>
#include <utility>
#include <vector>

namespace norva::serve {

using TextPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// A list of the values of one name; an empty list is what an absent name gives.
HRESULT MakeStringList(std::vector<std::u16string> values, IStringList** out);

// A dictionary of the pairs, names compared without case and kept in the
// order they first came. raw is what Item without a name gives (the
// undecoded query string or form body, say).
HRESULT MakeRequestDictionary(const TextPairs& pairs, std::u16string raw, IRequestDictionary** out);

}  // namespace norva::serve
