#pragma once
#include <cstdint>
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

// Takes each envelope while it is being made (an upload overlapping the encryption).
class StreamingDelivery {
  public:
    virtual ~StreamingDelivery() = default;
    // Starts taking the envelope to be named `name` from the pipe `readEnd` on a thread of its
    // own; it closes `readEnd`, and reads it to its end even after a failure, which it reports
    // by calling `abortProducer`. False when nothing was started (`readEnd` is closed).
    virtual bool Begin(const std::string& name, int readEnd, std::uint64_t sizeHint,
                       std::function<void()> abortProducer) = 0;
    // Tells whether the envelope was made completely, waits for the delivery and names where it
    // went. False when it did not arrive; the deliverer has told the user why, unless the
    // envelope was incomplete or the job was cancelled.
    virtual bool End(bool complete, std::string& delivered) = 0;
};

// The same job, with every output handed to `deliver` as soon as it is complete, or, where the
// middleware can stream, to `streaming` while it is made; the record names the delivered places.
// Sources are never deleted by such a job.
int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                  SourceRecord* encrypted, OutputDelivery deliver,
                  StreamingDelivery* streaming = nullptr);

// Deletes what was encrypted (see DeleteEncryptedSources) and names in a message what stayed.
void DeleteSourcesAndReport(const SourceRecord& encrypted);

}  // namespace engine
