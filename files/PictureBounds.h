#pragma once
// The largest picture of each format: what an open accepts and so what a
// save may write, for a file the program writes must open again (its
// caption could never come off otherwise). One pair of numbers a format.

#include "description/BarGeometry.h"
#include "jpeg/JpegBlocks.h"
#include "metadata/PngChunks.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

struct TPictureBounds {
    int MaxSide;
    std::int64_t MaxPixels;
};

// JPEG's are those its blocks are read within. A PNG or bitmap is decoded
// whole and held with its composition and a copy of that while saving:
// 2^27 pixels (512 MiB at four bytes a pixel) keep those within a few
// gigabytes.
inline constexpr TPictureBounds kJpegBounds{jpeg::kMaxJpegSide, jpeg::kMaxBlockPixels};
inline constexpr TPictureBounds kPngBounds{kMaxPngSide, kMaxPngPixels};
inline constexpr TPictureBounds kBmpBounds{32767, std::int64_t(1) << 27};

// The largest of them: what is ever decoded whole.
inline constexpr TPictureBounds kLargestBounds{
    std::max({kJpegBounds.MaxSide, kPngBounds.MaxSide, kBmpBounds.MaxSide}),
    std::max({kJpegBounds.MaxPixels, kPngBounds.MaxPixels, kBmpBounds.MaxPixels})};

// A JPEG whose blocks are kept and which is never decoded whole (opened
// scaled in the window, streamed by the batch) is held to what its blocks
// are streamed within: the format's own longest side.
inline constexpr TPictureBounds kKeptJpegBounds{jpeg::kMaxStreamedJpegSide, jpeg::kMaxStreamedBlockPixels};
static_assert(std::max(kLargestBounds.MaxSide, kKeptJpegBounds.MaxSide) == kMaxComposedRows &&
                  std::max(kLargestBounds.MaxPixels, kKeptJpegBounds.MaxPixels) == kMaxComposedPixels,
              "a composition's geometry is as large as the largest picture any open takes, and no larger");

// By Qt's name of a format as read from a file's content ("jpeg", "png",
// "bmp"); any other format Qt decodes has the smallest bounds.
TPictureBounds BoundsOfFormat(const QByteArray& format);
// By a file name's extension, which chooses the codec a save writes with.
TPictureBounds BoundsOfFileName(const QString& fileName);

// Nothing when a picture of width x height lies within the bounds, else
// why not, for the user to read after "the picture is" or the like:
// "W x H pixels; at most P pixels and S on a side can be opened".
std::optional<std::string> RefusePictureSize(long long width, long long height, const TPictureBounds& bounds);

} // namespace qm
