#pragma once
#include <cstddef>
#include <string>

namespace ziptest {

// Tests `archive` with unzip -t, 7z t and Python's zipfile (testzip), expecting `entries`
// entries; a missing peer skips the test, or fails it under CI.
void ExpectPeersAccept(const std::string& archive, std::size_t entries);

}  // namespace ziptest
