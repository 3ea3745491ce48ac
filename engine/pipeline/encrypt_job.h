#pragma once
#include <string>
#include <vector>

namespace engine {

class CEncryptDecryptProgressThread;
struct PipelineContext;

// Local encryption of the worker's request: write test, size check, the packed or one-by-one
// procedure, and the closing messages. Returns -88 after the size message, else 0.
int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context);

// Deletes the selected sources after a successful encryption: files (also read-only ones) and
// folder trees; a symbolic link is removed itself, never what it points to.
void DeleteEncryptedSources(const std::vector<std::string>& items);

}  // namespace engine
