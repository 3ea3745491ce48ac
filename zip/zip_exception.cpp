/*
 * Builds the archive error type and raises file-system errors carrying errno's text and value.
 */
#include "zip/zip_exception.h"

#include <cerrno>
#include <cstring>

namespace zip {

CZipException::CZipException(Code code, const std::string& message, int systemError,
                             std::string path)
    : std::runtime_error(message), code_(code), systemError_(systemError), path_(std::move(path)) {}

void ThrowFileError(const std::string& operation, const std::string& path) {
    // errno is saved first, because building the message can change it.
    const int error = errno;
    throw CZipException(CZipException::fileError,
                        operation + " " + path + ": " + std::strerror(error), error, path);
}

}  // namespace zip
