#pragma once
// A look at a PNG file's chunk lengths before it is decoded. A decoder sets
// aside as much memory as a chunk claims before it reads the chunk, so a
// file of a few hundred bytes could otherwise claim gigabytes.

#include "metadata/PngChunks.h"
#include "platform/Streams.h"

#include <optional>
#include <string>

namespace qm {

// Why the PNG stream cannot be handed to a decoder: a chunk claims more data
// than the stream holds after its type, or more than a PNG chunk may hold. Nothing
// for a stream whose chunks all fit, one that is no PNG, and one that ends
// inside a chunk's length and type (the decoder reports those itself).
// Reads from the stream's position on.
std::optional<std::string> RefusePNGChunkLengths(TStream& in);

} // namespace qm
