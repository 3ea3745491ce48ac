// Finding and loading the middleware plugin libkavem.so.
//
// Search order: the file named by $ORVO_KAVEM_PATH (for tests and unusual installs); then
// libkavem.so beside the program; then the plugin folder of an installed program, relative to
// its bin/ folder (<prefix>/lib/orvo/ by default, which is also <build>/lib/orvo/ for a program
// built into <build>/bin/).
#pragma once
#include <string>
#include <vector>

#include "crypto/kavem/kavem_api.h"

namespace crypto {

std::vector<std::string> KavemCandidatePaths();

// The first candidate that exists, "" when none does.
std::string FindKavemLibrary();

// An open plugin; closed when the object dies.
class KavemModule {
  public:
    KavemModule() = default;
    ~KavemModule();
    KavemModule(KavemModule&& other) noexcept;
    KavemModule& operator=(KavemModule&& other) noexcept;
    KavemModule(const KavemModule&) = delete;
    KavemModule& operator=(const KavemModule&) = delete;

    // Loads the library; false when it cannot be loaded.
    bool Open(const std::string& path);
    bool isOpen() const { return handle_ != nullptr; }
    // The exported factory, null when the library has none.
    KavemCreateInstanceFunction Factory() const;
    void Close();

  private:
    void* handle_ = nullptr;
};

}  // namespace crypto
