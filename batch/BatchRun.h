#pragma once
// Running "quillmark caption": the photos captioned by a pool of workers.

#include "batch/BatchOptions.h"

namespace qm {

// Exit status: 0 all captioned, 1 some failed, 2 wrong usage (a caption text
// that does not parse, an unusable caption list or settings file, a missing
// output folder). Messages go to standard error, --dry-run's captions to
// standard output. Needs a QGuiApplication for painting text.
int RunBatch(const TBatchOptions& options);

} // namespace qm
