#pragma once
#include <string>
#include <vector>

namespace engine {

class CEncryptDecryptProgressThread;
struct PipelineContext;
class SourceRecord;

// Local encryption of the worker's request: write test, size check, the packed or one-by-one
// procedure, and the closing messages. Returns kJobRefused after the size message, else kJobDone.
// After a complete success `encrypted` (when given) receives what went into the outputs.
int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                  SourceRecord* encrypted = nullptr);

// Deletes what was encrypted (see DeleteEncryptedSources) and names in a message what stayed.
void DeleteSourcesAndReport(const SourceRecord& encrypted);

}  // namespace engine
