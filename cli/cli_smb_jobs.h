#pragma once
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/password_source.h"
#include "engine/pipeline/middleware.h"

namespace cli {

// True when `options` encrypts into a share or decrypts files of a share.
bool UsesShares(const CliOptions& options);

// Checks the login to the share folder of `options.out`, then runs the encryption job into it,
// which streams each envelope to the share under a temporary name while it is made and renames
// it to its first free name once complete. Prints the share paths written. Nothing is visible
// under a final name before it is complete.
bool RunEncryptToShare(const CliOptions& options, const std::string& ownIdentity,
                       const std::vector<std::string>& recipients, engine::Middleware& middleware,
                       PasswordSource& passwords);

// Copies the share files among the paths into a private staging folder, decrypts them (and the
// local ones) into `options.out`, and removes the staging copies.
bool RunDecryptFromShares(const CliOptions& options, engine::Middleware& middleware,
                          PasswordSource& passwords);

}  // namespace cli
