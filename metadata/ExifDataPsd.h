#pragma once
// Rewriting the image resource section of a Photoshop file.

#include "metadata/AdobeBlock.h"
#include "metadata/PsdHeader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

using TResourceBlocks = std::vector<std::shared_ptr<IAdobeResBlock>>;

// A block with signature "8BIM", no name, the type ID and the bytes that
// source writes.
std::shared_ptr<IAdobeResBlock> CreateResourceBlock(std::uint16_t typeID, IStreamPersist& source);

// The Photoshop file at the stream's position: its header, the resource
// blocks that keep() accepts, in file order, and the bytes of the section
// from the first block that could not be read on (a broken block, a tail too
// short to be one), which a rewrite keeps as they are. EReadError or
// EInvalidPSDHeader for a broken header.
struct TPSDResources {
    std::int64_t Start = 0;
    TPSDInfo Info;
    TResourceBlocks Kept;
    std::vector<std::uint8_t> Unread;
};
TPSDResources ReadPSDResources(TStream& in, const std::function<bool(IAdobeResBlock&)>& keep);

// Writes the file to out with blocks as its image resource section:
//
//   26        the header's fixed fields (signature, channels, height, width,
//             depth, colour mode), from the info read
//   4 + p     colour mode data length and data
//   4         sum of the blocks' TotalSize and the unread bytes, big-endian
//   ...       each block, then the unread bytes
//   rest      the input from its layer section on, unchanged
//
// EInvalidPSDHeader when the blocks would not fit the 32-bit length.
void WritePSDResources(TStream& in, TStream& out, const TPSDResources& file, const TResourceBlocks& blocks);

} // namespace qm
