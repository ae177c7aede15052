// Comparison of names the way the upload component looks them up: equal
// when they differ only in the case of ASCII letters.
#pragma once

#include <algorithm>
#include <string_view>

namespace norva::parcel {

template <class Char>
constexpr Char FoldAsciiCase(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::ranges::equal(a, b, [](Char x, Char y) { return FoldAsciiCase(x) == FoldAsciiCase(y); });
}

}  // namespace norva::parcel
