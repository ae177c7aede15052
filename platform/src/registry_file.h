// The registry file's text form: parsing it into a RegistryTree and
// formatting a tree back, for the registry store.
#pragma once

#include <norva/registry.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace norva {

// The first line of every registry file: the format's name and version.
inline constexpr std::string_view kRegistryFileHeader = "Norva registry 1";

// Where and why a registry text could not be read.
struct RegistryParseError {
  std::size_t line = 0;
  std::u16string message;
};

// Reads text into *tree (which should start empty). Empty text is an empty
// registry. False with *error filled when the text is damaged.
bool ParseRegistryText(std::string_view text, RegistryTree* tree, RegistryParseError* error);

// Formats tree as the file's text. False with *error filled when a key name
// cannot be represented (control characters, unpaired surrogates).
bool FormatRegistryText(const RegistryTree& tree, std::string* text, std::u16string* error);

}  // namespace norva
