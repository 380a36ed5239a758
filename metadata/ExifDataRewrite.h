#pragma once
// Rewriting a picture so that it carries new metadata: the frame that runs a
// format's save method from the picture into a new output and puts the
// output in the picture's place, and the JPEG method's core, which replaces
// the Exif and XMP APP1 segments.

#include "metadata/MetadataBlock.h"
#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qm {

// Reads the picture from in (at its position) and writes the rewritten
// picture to out.
using TSaveMethod = std::function<void(TStream& in, TStream& out)>;
// The save method for the picture at the stream's position, or an empty
// function for a format that cannot be rewritten. Leaves the position as it
// found it.
using TChooseSaveMethod = std::function<TSaveMethod(TStream& stream)>;

// Pictures of this many bytes or more are rewritten through a temporary file
// rather than memory.
inline constexpr std::int64_t InMemoryRewriteLimit = 0xFFFFFF;

// Rewrites the whole stream in place: rewound, the method chosen
// (EUnsupportedGraphicFormat "Unsupported graphic format" when there is
// none, before anything is written), the result built in memory or, from
// InMemoryRewriteLimit bytes on, in a temporary file, then copied over the
// stream, whose size then becomes the result's. An exception from the method
// passes out before the stream is touched; the temporary file is removed in
// every case.
void RewriteGraphicInPlace(TStream& stream, const TChooseSaveMethod& chooseSaveMethod);

// Rewrites the file: it is opened for reading and writing (the platform's
// file error passes out when it cannot be), the method is chosen as above,
// and its output goes into a new file beside the original, which is flushed
// and renamed over it keeping its permissions. On any failure the original
// keeps its bytes and the new file is removed.
void RewriteGraphicFile(const std::string& fileName, const TChooseSaveMethod& chooseSaveMethod);

// Writes the JPEG stream in (from its position) to out with its Exif and
// XMP APP1 segments replaced by the sources:
//
//   FF D8                 SOI
//   APP0 ...              every APP0 segment of the input, in its order
//   APP1 "Exif\0\0" ...   exifSource, unless absent or Empty
//   rest                  the input behind SOI with its APP0 segments cut
//                         out, and its first Exif segment when exifSource
//                         is given, and every XMP segment when xmpSource is
//
// with xmpSource, unless absent or Empty, in an APP1 segment where
// XMPSegmentIndex puts it: behind the Exif segment, the written one or the
// input's own where that stays, else behind the APP0 segments. An absent
// source leaves the input's own segments of that kind where they are,
// untouched; other APP1 segments (extended XMP among them) always stay.
// A source that is a JPEG segment is written as it is, any other writes its
// bytes behind the Exif header or the XMP signature. Fill bytes before a cut
// segment stay; everything else behind SOI, the compressed data included, is
// copied unchanged in 1 MiB chunks. EInvalidJPEGHeader when in does not
// start with SOI; EJPEGSegmentTooLarge when a source does not fit one
// segment.
void RewriteApp1Segments(TStream& in, TStream& out, IStreamPersistEx* exifSource, IStreamPersistEx* xmpSource);

} // namespace qm
