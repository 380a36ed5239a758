#pragma once
// The Photoshop APP13 segment of a saved picture: every image resource and
// every IPTC dataset stays, the caption is set as IPTC Caption-Abstract
// (IIM 4.2, 2:120) in UTF-8, and the IPTC digest resource is brought in line
// so that readers that compare it with the IPTC block go on trusting it.

#include "metadata/CaptionSaveIcc.h"

#include <cstddef>
#include <optional>
#include <string>

namespace qm {

inline constexpr std::uint16_t AdobeIPTCDigestTypeID = 0x0425;
// Caption-Abstract holds at most this many bytes (IIM 4.2).
inline constexpr std::size_t IptcCaptionMaxSize = 2000;

struct TIptcCaptionResult {
    TBytes Data;
    // The caption did not fit into maxSize; Caption-Abstract was removed.
    bool CaptionLeftOut = false;
};

// Edits the data of an APP13 segment that starts with a Photoshop header.
// Thumbnail resources (they show the picture without its caption) are
// dropped. When an IPTC resource is there, Caption-Abstract is set to the
// caption (cut at a character boundary to IptcCaptionMaxSize bytes) or,
// without a caption, removed; the coded character set (1:90) is set to
// UTF-8 (ESC % G), and text datasets that are not UTF-8 already are carried
// over from Windows-1252 (the Latin-1 superset readers take them as); the digest resource, when there is one,
// becomes the MD5 of the new IPTC block. Nothing when the segment is no
// Photoshop segment, its resources or datasets cannot be read to the end,
// or the result would not fit into maxSize even without the caption: the
// segment is then kept as it is.
std::optional<TIptcCaptionResult> EditPhotoshopSegmentForCaption(const TBytes& data,
                                                                 const std::optional<std::string>& caption,
                                                                 std::size_t maxSize);

// The Caption-Abstract (2:120) of an IPTC block, as UTF-8: its bytes when
// they are UTF-8, else read as Windows-1252, as the save carries text over.
// The datasets are read up to the first that does not fit.
std::optional<std::string> IptcCaptionAbstract(const TBytes& iim);

// The Caption-Abstract of an APP13 segment's Photoshop IPTC resource;
// nothing when the segment holds none or cannot be read.
std::optional<std::string> PhotoshopSegmentCaption(const TBytes& data);

// Text bytes as UTF-8: as they are when they are UTF-8, else read as
// Windows-1252 (the Latin-1 superset readers take unmarked text as).
std::string TextAsUtf8(const TBytes& text);

// The MD5 digest (RFC 1321) of the bytes.
TBytes Md5Digest(const TBytes& bytes);

} // namespace qm
