#pragma once
#include <functional>
#include <string>

#include "engine/pipeline/middleware.h"

namespace engine {

class CThreadMgrEx;
struct EngineSync;
class CEncryptDecryptProgressThread;

// What the encryption and decryption jobs work with.
struct PipelineContext {
    Middleware& middleware;
    CThreadMgrEx& registry;
    EngineSync& sync;
    // Opens a file with the desktop's default application (the archive a failed unpack keeps).
    std::function<void(const std::string&)> openWithDefaultApp;
    // Told each envelope a job has written to a share, under its final name (the command line
    // prints them).
    std::function<void(const std::string&)> shareOutputWritten;
};

// Installs the job bodies of every job kind (local encryption, decryption, upload only,
// encryption with upload, download then decryption) for every worker started after.
// The context must outlive those workers.
void InstallPipelines(PipelineContext& context);

// Shows a message box top-most, as every pipeline message is.
void ShowPipelineMessage(const std::string& text);

}  // namespace engine
