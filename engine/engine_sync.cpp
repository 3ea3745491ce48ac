/*
 * Returns the single EngineSync, built on first use.
 */
#include "engine/engine_sync.h"

namespace engine {

EngineSync& Sync() {
    static EngineSync sync;
    return sync;
}

}  // namespace engine
