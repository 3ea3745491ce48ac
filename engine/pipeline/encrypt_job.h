#pragma once
#include <functional>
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

// Takes one finished output away from the job's target folder (an upload) and names where it
// went; false stops the job (the deliverer has told the user why, unless the job was cancelled).
using OutputDelivery = std::function<bool(const std::string& output, std::string& delivered)>;

// The same job, with every output handed to `deliver` as soon as it is complete; the record
// names the delivered places. Sources are never deleted by such a job.
int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                  SourceRecord* encrypted, OutputDelivery deliver);

// Deletes what was encrypted (see DeleteEncryptedSources) and names in a message what stayed.
void DeleteSourcesAndReport(const SourceRecord& encrypted);

}  // namespace engine
