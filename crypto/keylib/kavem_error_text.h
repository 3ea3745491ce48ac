// The Chinese text shown for a failure code of the crypto middleware. `detail` names the
// identity or the file the failure concerns; "" gives the general wording.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace keylib {

std::string KavemErrorText(std::int32_t code, const std::string& detail);

// Texts that replace the built-in ones, read from a prompt file of lines "0x800A0302=text"
// ("%s" in a text stands for the detail; lines starting with ";" or "[" are ignored). Returns
// an empty map when the file is missing.
std::map<std::int32_t, std::string> ReadPromptOverrides(const std::string& path);

// Applies an override: "%s" becomes the detail.
std::string FillPrompt(const std::string& pattern, const std::string& detail);

}  // namespace keylib
