#pragma once
// The encoder every HEIF save codes with: the quality that keeps a photo
// visually identical to its decode, at the encoder's fastest settings that
// still keep it so. Whole pictures and a grid's new tiles are coded alike.

#include "metadata/HeifCoding.h"

#include <memory>

struct heif_context;
struct heif_encoder;

namespace qm {

using THeifEncoder = std::unique_ptr<heif_encoder, void (*)(heif_encoder*)>;

// The coding's encoder of the context, set to the save's quality and speed;
// the chroma format is left to the caller. EPictureCodingError with
// libheif's reason.
THeifEncoder NewHeifEncoder(heif_context* context, EHeifCoding coding);

} // namespace qm
