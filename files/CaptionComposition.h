#pragma once
// What a save writes for a caption document: its picture over the white bar
// and the caption painted into the bar at full resolution, made row range by
// row range, so that a save that keeps the photo's blocks makes only the
// bar's rows.

#include "description/Record.h"

#include <QImage>
#include <QSize>

#include <string>
#include <vector>

namespace qm {

struct TCaptionDocument;

// Paints a caption (the record's form: lines joined by carriage return and
// line feed) as the settings lay it out over a picture of that size. The
// target's row 0 is row firstRow of the composition. Returns what keeps the
// caption from showing as written, as CaptionWarnings says it.
std::vector<std::string> PaintCaptionRows(QImage& target, int firstRow, QSize picture, const std::string& caption,
                                          const DescriptionSettings& settings);

// What keeps the document's caption from showing in its saved bar as
// written, one sentence each: characters that no installed font has, a
// text shrunk too small to read, a caption with no room at all. Empty when
// it is painted whole.
std::vector<std::string> CaptionWarnings(const TCaptionDocument& document);

// Rows [first, end) of the document's composition, premultiplied ARGB32 and
// opaque throughout (null when the range is empty). Raises Exception when
// there is no memory for them.
QImage ComposedRows(const TCaptionDocument& document, int first, int end);

// All rows of the document's composition, as ComposedRows makes them.
QImage WholeComposition(const TCaptionDocument& document);

} // namespace qm
