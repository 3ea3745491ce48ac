#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/pipeline/middleware.h"

namespace cli {

// The path made absolute and normal, without a trailing "/".
std::string AbsolutePath(const std::string& path);

// Expands "(组)NAME" tokens into the addresses of the group's members (from the address book);
// other tokens stay as they are. Unknown groups are reported in `error`.
std::vector<std::string> ExpandRecipients(const std::vector<std::string>& tokens,
                                          std::string& error);

// Runs one encryption job (one by one, or packed into "<out>/<last item>.zip.P7M") and waits
// for its end; `out` may be a share folder. True when the job ran to its end (failures are
// reported as messages). `shareOutputWritten` is told each envelope written to a share.
bool RunEncrypt(const CliOptions& options, const std::string& ownIdentity,
                const std::vector<std::string>& recipients, engine::Middleware& middleware,
                std::function<void(const std::string&)> shareOutputWritten = {});

// Queues the files for decryption into `options.out` and waits until the group is done.
bool RunDecrypt(const CliOptions& options, engine::Middleware& middleware);

}  // namespace cli
