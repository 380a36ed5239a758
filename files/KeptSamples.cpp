/*
 * Picks a sample format that loses nothing of a photo's transparency, bit depth or grey, and
 * builds the picture with its bar in that format. The format choice rests on a pixel scan for
 * opacity, so an alpha channel that is full everywhere does not count as transparency. The
 * composition first settles the bar's height on whole rows, then fills the target from separately
 * composed bar rows and the photo's own rows, converting in bands where formats differ.
 */
#include "files/KeptSamples.h"

#include "description/BarGeometry.h"
#include "description/Record.h"
#include "files/CaptionComposition.h"
#include "files/CaptionDocument.h"
#include "files/JpegSave.h"
#include "platform/Exceptions.h"
#include "platform/paint/ImageMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm {
namespace {

// Rows converted at a time: a band, never a second whole picture.
constexpr int kBandRows = 64;

bool IsWide(QImage::Format format)
{
    return format == QImage::Format_RGBA64 || format == QImage::Format_RGBA64_Premultiplied ||
           format == QImage::Format_RGBX64;
}

// Rows [first, end) of source, converted, into the same rows of target
// from row `at` on.
void CopyRows(const QImage& source, int first, int end, QImage& target, int at)
{
    // The whole target line is copied, padding included, so source must have the target's width
    // and lines at least as long.
    const std::size_t lineBytes = std::size_t(target.bytesPerLine());
    for (int band = first; band < end; band += kBandRows) {
        const int rows = std::min(kBandRows, end - band);
        // With equal formats the source is only shared and rows are read at their own index; a
        // converted band starts again at row 0, which is why `from` differs below. For 150 rows
        // the bands are 64, 64 and 22.
        const QImage part = source.format() == target.format()
                                ? source
                                : source.copy(0, band, source.width(), rows).convertToFormat(target.format());
        if (part.isNull())
            throw Exception("Not enough memory for the picture with its bar");
        const int from = source.format() == target.format() ? band : 0;
        for (int y = 0; y < rows; ++y)
            std::memcpy(target.scanLine(at + band - first + y), part.constScanLine(from + y), lineBytes);
    }
}

} // namespace

bool IsOpaque(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return true;
    const int width = picture.width();
    // Tested at 16 bits, since an alpha of 0xFFFE would round to 255 in 8 bits and pass as opaque.
    if (IsWide(picture.format())) {
        for (int y = 0; y < picture.height(); ++y) {
            const auto* pixels = reinterpret_cast<const QRgba64*>(picture.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (pixels[x].alpha() != 0xFFFF)
                    return false;
        }
        return true;
    }
    const bool direct = picture.format() == QImage::Format_ARGB32_Premultiplied ||
                        picture.format() == QImage::Format_ARGB32;
    // Other formats are looked at one line at a time, never as a whole copy.
    QImage line;
    for (int y = 0; y < picture.height(); ++y) {
        if (!direct)
            line = picture.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32);
        const auto* pixels = reinterpret_cast<const QRgb*>(direct ? picture.constScanLine(y) : line.constScanLine(0));
        // ANDing a row keeps alpha at 255 only if each pixel has 255: one 0xFE among them leaves
        // 0xFE.
        QRgb all = 0xFFFFFFFF;
        for (int x = 0; x < width; ++x)
            all &= pixels[x];
        if (qAlpha(all) != 255)
            return false;
    }
    return true;
}

std::optional<QImage::Format> KeptSampleFormat(const QImage& picture)
{
    switch (picture.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
        return picture.format();
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return IsOpaque(picture) ? QImage::Format_RGBX64 : QImage::Format_RGBA64;
    default:
        break;
    }
    return KeptRgbFormat(picture, false);
}

bool IsDeep(const QImage& picture)
{
    // Grayscale16 is named because its depth is 16, which 8-bit-or-less colour formats such as
    // RGB16 share.
    return picture.depth() == 64 || picture.format() == QImage::Format_Grayscale16;
}

std::optional<QImage::Format> KeptRgbFormat(const QImage& picture, bool deep)
{
    // Straight alpha: premultiplied samples would not give back the photo's
    // colours where it is almost transparent.
    if (deep && IsDeep(picture))
        return IsOpaque(picture) ? QImage::Format_RGBX64 : QImage::Format_RGBA64;
    if (!IsOpaque(picture))
        return QImage::Format_ARGB32;
    return std::nullopt;
}

TKeptComposition ComposeKeepingSamples(const TCaptionDocument& document, QImage::Format format)
{
    const QImage& picture = document.OriginalPicture;
    TCaptionDocument withBar = document;
    TBarGeometry geometry = BarGeometryOf(picture.width(), picture.height(), withBar.Settings);
    // Where an open finds the photo's first row.
    float top = StoredPictureTop(geometry.PictureTop);
    // A top of 100.4 becomes a bar of 101 rows; the geometry is then computed again from the new
    // ratio, so that rows and top agree with the settings returned.
    if (std::trunc(top) != top) {
        withBar.Settings.BarRatio = RatioForBarRows(int(std::ceil(top)), picture.height());
        geometry = BarGeometryOf(picture.width(), picture.height(), withBar.Settings);
        top = StoredPictureTop(geometry.PictureTop);
    }
    const int rows = geometry.ComposedRows;
    const int photoTop = int(top);
    QImage composed = NewLargeImage(QSize(picture.width(), rows), format);
    if (composed.isNull())
        throw Exception("Not enough memory for the picture with its bar");
    const int photoEnd = std::min(photoTop + picture.height(), rows);
    // The bar's rows as every save composes and paints them, then the photo
    // over its own rows.
    if (photoTop > 0)
        CopyRows(ComposedRows(withBar, 0, photoTop), 0, photoTop, composed, 0);
    if (photoEnd < rows)
        CopyRows(ComposedRows(withBar, photoEnd, rows), 0, rows - photoEnd, composed, photoEnd);
    // Rows go over unblended. With a 1000-row photo under a 101-row bar, photo rows 0 to 999 land
    // on rows 101 to 1100.
    CopyRows(picture, 0, photoEnd - photoTop, composed, photoTop);
    return TKeptComposition{std::move(composed), withBar.Settings};
}

} // namespace qm
