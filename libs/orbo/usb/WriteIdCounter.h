#pragma once

namespace Orbo::USB {

// The process-wide id of asynchronous writes: 0, 1, 2 ... up to 0x7FFFFFFD,
// then 0 for ever. Taken under the counter's own lock; safe on any thread.
int NextWriteId();

}  // namespace Orbo::USB
