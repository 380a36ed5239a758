#pragma once
// A save into a lossless format that stores alpha and 16-bit samples (PNG,
// TIFF) keeps them: the photo's own pixels, exactly as decoded, over an
// opaque bar, in the photo's sample format.

#include "description/Record.h"

#include <QImage>

#include <optional>

namespace qm {

struct TCaptionDocument;

// Whether the picture has a pixel that is not fully opaque.
bool IsOpaque(const QImage& picture);

// The format that holds the picture's samples without loss where the opaque
// 8-bit composition would lose some: its transparency, its 16 bits, or its
// grey (which an RGB file would triple). Nothing for an opaque 8-bit colour
// picture, which the ordinary composition holds whole.
std::optional<QImage::Format> KeptSampleFormat(const QImage& picture);

// Whether the picture has more than 8 bits a sample.
bool IsDeep(const QImage& picture);

// The format that keeps the picture's transparency in a format of RGB
// samples (HEIF, AVIF, WebP), and its more than 8 bits a sample where the
// format holds them (deep): nothing for an opaque 8-bit picture.
std::optional<QImage::Format> KeptRgbFormat(const QImage& picture, bool deep);

struct TKeptComposition {
    QImage Picture;
    // The settings it was composed with: a bar above of a fractional height
    // is grown to whole rows, so that the photo lies on whole rows and an
    // open cuts the bar off at exactly its first row.
    DescriptionSettings Settings;
};

// The document's composition in the given format (from KeptSampleFormat or
// KeptRgbFormat of its picture): the photo's rows converted alone, so that its pixels stay
// what they were, and the bar's rows composed and painted as always and
// converted. Raises Exception when there is no memory for it.
TKeptComposition ComposeKeepingSamples(const TCaptionDocument& document, QImage::Format format);

} // namespace qm
