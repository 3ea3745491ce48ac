#pragma once

namespace engine {

class CEncryptDecryptProgressThread;
struct PipelineContext;

// Decrypts the worker's task into its target folder and unpacks a ".ZIP" result. Every ending
// reports the task to its group and releases the key lock for it exactly once.
int RunDecryptTask(CEncryptDecryptProgressThread& worker, PipelineContext& context);

}  // namespace engine
