#include "crypto/kavem/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/kavem/kavem_codes.h"

namespace kavem {

std::int32_t WriteErrorCode(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
        case EDQUOT:
            return KAVEM_E_DISK_FULL;
        default:
            return KAVEM_E_WRITE_OUTPUT;
    }
}

OutputFile::~OutputFile() {
    Discard();
}

std::int32_t OutputFile::Create(const std::string& target) {
    Discard();
    if (target.empty() || target.back() == '/')
        return KAVEM_E_INVALID_ARGUMENT;
    target_ = target;
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > 200)
        name.resize(200);  // keeps the temporary name within the file system's limit
    temporary_ = folder + "." + name + ".kavem-XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        int error = errno;
        temporary_.clear();
        return WriteErrorCode(error);
    }
    if (fchmod(fd_, 0600) != 0) {
        int error = errno;
        Discard();
        return WriteErrorCode(error);
    }
    written_ = 0;
    return KAVEM_S_OK;
}

std::int32_t OutputFile::Write(const void* data, std::size_t size) {
    std::int32_t result = WriteAt(written_, data, size);
    if (result == KAVEM_S_OK)
        written_ += size;
    return result;
}

std::int32_t OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0)
        return KAVEM_E_WRITE_OUTPUT;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return WriteErrorCode(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return KAVEM_S_OK;
}

std::int32_t OutputFile::Commit() {
    if (fd_ < 0)
        return KAVEM_E_WRITE_OUTPUT;
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        int error = errno;
        unlink(temporary_.c_str());
        temporary_.clear();
        return WriteErrorCode(error);
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        int error = errno;
        unlink(temporary_.c_str());
        temporary_.clear();
        return WriteErrorCode(error);
    }
    temporary_.clear();
    return KAVEM_S_OK;
}

void OutputFile::Discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace kavem
