#pragma once
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/ftp_connection.h"
#include "engine/pipeline/middleware.h"

namespace cli {

// Encrypts the paths for oneself and the recipients and uploads the results into the
// connection's folder (or uploads them unchanged with --plain; then `middleware` may be null).
// Prints the names the files got on the server. True when every file arrived.
bool RunUpload(const CliOptions& options, const std::string& ownIdentity,
               const std::vector<std::string>& recipients, engine::Middleware* middleware,
               FtpConnection& connection);

// Downloads the named files of the connection's folder into `options.out` and decrypts the
// encrypted ones among them there. True when every file arrived and was handed to decryption.
bool RunDownload(const CliOptions& options, engine::Middleware& middleware,
                 FtpConnection& connection);

}  // namespace cli
