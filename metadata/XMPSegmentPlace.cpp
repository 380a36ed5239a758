/*
 * Finds the insertion index by scanning segment kinds, Exif first.
 */
#include "metadata/XMPSegmentPlace.h"

#include <algorithm>

namespace qm {

std::size_t XMPSegmentIndex(const std::vector<THeadSegment>& segments)
{
    const auto exif = std::find(segments.begin(), segments.end(), THeadSegment::hsExif);
    if (exif != segments.end())
        return static_cast<std::size_t>(exif - segments.begin()) + 1;
    // JFIF, JFIF, other gives 2; with nothing but APP0 segments, or none at all, the index is the
    // list's size.
    const auto opening = std::find_if(segments.begin(), segments.end(),
                                      [](THeadSegment segment) { return segment != THeadSegment::hsApp0; });
    return static_cast<std::size_t>(opening - segments.begin());
}

} // namespace qm
