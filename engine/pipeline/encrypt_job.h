#pragma once

namespace engine {

class CEncryptDecryptProgressThread;
struct PipelineContext;

// Local encryption of the worker's request: write test, size check, the packed or one-by-one
// procedure, and the closing messages. Returns -88 after the size message, else 0.
int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context);

}  // namespace engine
