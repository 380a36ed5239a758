#include "files/JpegSave.h"

#include "files/BarGeometry.h"
#include "jpeg/JpegOrientation.h"
#include "jpeg/JpegWrite.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace qm {
namespace {

bool IsJpeg(const TFileBytes& bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The photo's blocks, upright, and where its picture starts in them; nothing
// when they cannot be kept (the reason does not matter to the user: the
// fallback keeps the photo's quality and sampling).
struct TKeptPhoto {
    jpeg::TJpegBlocks Blocks;
    int Top;
};

std::optional<jpeg::TJpegBlocks> UprightBlocks(const TCaptionDocument& document)
{
    const TFileBytes& bytes = *document.SourceBytes;
    jpeg::TJpegBlocks blocks = jpeg::TJpegBlocks::Read(bytes.data(), bytes.size());
    if (!blocks.CannotKeepBlocks().empty())
        return std::nullopt;
    if (document.SourceOrientation == 1)
        return blocks;
    if (!jpeg::CannotTurn(blocks, document.SourceOrientation).empty())
        return std::nullopt;
    const std::vector<std::uint8_t> turned = jpeg::TurnUpright(blocks, document.SourceOrientation);
    return jpeg::TJpegBlocks::Read(turned.data(), turned.size());
}

bool MayKeepBlocks(const TCaptionDocument& document)
{
    return document.SourceBytes && IsJpeg(*document.SourceBytes) && document.SourcePictureTop;
}

std::optional<TKeptPhoto> KeptPhoto(const TCaptionDocument& document)
{
    try {
        std::optional<jpeg::TJpegBlocks> blocks = UprightBlocks(document);
        const QImage& picture = document.OriginalPicture;
        const int top = *document.SourcePictureTop;
        if (!blocks || blocks->Width() != picture.width() || top % blocks->IMcuHeight() != 0 ||
            top + picture.height() > blocks->Height())
            return std::nullopt;
        return TKeptPhoto{std::move(*blocks), top};
    } catch (const jpeg::EJpegError&) {
        // A source the decoder opened but whose blocks do not read whole
        // (a damaged file) is encoded from what was shown.
        return std::nullopt;
    }
}

// Rows in the byte order the encoder takes (B, G, R, X). A premultiplied
// picture composed from an opaque one, as the window paints the caption on,
// already is: its colours are those of its straight form. Anything else is
// converted once.
QImage AsRgb32(const QImage& composed, const TCaptionDocument& document)
{
    const QImage::Format format = composed.format();
    const bool opaque = !document.OriginalPicture.hasAlphaChannel();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
        (format == QImage::Format_ARGB32_Premultiplied && opaque))
        return composed;
    return composed.convertToFormat(QImage::Format_RGB32);
}

TJpegPicture Fallback(const TCaptionDocument& document, const QImage& composed)
{
    int quality = jpeg::kPlainPictureQuality;
    jpeg::ESampling sampling = jpeg::kPlainPictureSampling;
    if (document.SourceBytes && IsJpeg(*document.SourceBytes)) {
        try {
            const TFileBytes& bytes = *document.SourceBytes;
            const jpeg::TJpegBlocks source = jpeg::TJpegBlocks::Read(bytes.data(), bytes.size());
            quality = jpeg::EstimateQuality(source);
            sampling = jpeg::SourceSampling(source);
        } catch (const jpeg::EJpegError&) {
        }
    }
    const QImage rows = AsRgb32(composed, document);
    const jpeg::TPixelRows pixels{rows.width(), rows.height(), [&rows](int y) { return rows.constScanLine(y); }};
    const int pictureRows = document.OriginalPicture.height();
    const int barAbove = document.Settings.BarPosition == 1 ? rows.height() - pictureRows : 0;
    return TJpegPicture{jpeg::EncodePixels(pixels, quality, sampling), barAbove, false};
}

// The rows of the composition that are encoded when the photo's blocks are
// kept: the bar, and with the bar below the photo's last rows, which may
// share a block row with it. Held on their
// own, so that the whole composition can go before the blocks are read.
struct TBarRows {
    QImage Rows; // B, G, R, X
    int Top = 0; // the first one's row in the composition
    int ComposedRows = 0;
};

TBarRows BarRowsOf(const TCaptionDocument& document, QImage composed)
{
    const int pictureRows = document.OriginalPicture.height();
    const int top = document.Settings.BarPosition == 1 ? 0 : std::max(0, pictureRows - jpeg::kMaxIMcuHeight);
    const int end = document.Settings.BarPosition == 1 ? composed.height() - pictureRows : composed.height();
    return TBarRows{AsRgb32(composed, document).copy(0, top, composed.width(), end - top), top, composed.height()};
}

// The composition again from the picture and the bar's rows, for a photo
// whose blocks turned out not to be keepable. The picture lands on a whole
// row where the window's composition may have smoothed it over a fraction
// of one.
QImage Recomposed(const TCaptionDocument& document, const TBarRows& bar)
{
    const QImage& picture = document.OriginalPicture;
    QImage composed(picture.width(), bar.ComposedRows, QImage::Format_RGB32);
    composed.fill(Qt::white);
    QPainter painter(&composed);
    painter.drawImage(0, document.Settings.BarPosition == 1 ? bar.ComposedRows - picture.height() : 0, picture);
    painter.drawImage(0, bar.Top, bar.Rows);
    return composed;
}

TJpegPicture WithKeptBlocks(const TCaptionDocument& document, const TKeptPhoto& photo, const TBarRows& bar)
{
    const QImage& rows = bar.Rows;
    const int pictureRows = document.OriginalPicture.height();
    const int composedBar = bar.ComposedRows - pictureRows;
    if (document.Settings.BarPosition != 1) {
        const jpeg::TPixelRows output{rows.width(), bar.ComposedRows,
                                      [&](int y) { return rows.constScanLine(y - bar.Top); }};
        return TJpegPicture{jpeg::WriteWithKeptBlocks(photo.Blocks, photo.Top, pictureRows, output, 0), 0, true};
    }

    // Bar above: the bar grows at its top to whole block rows, so that the
    // photo's blocks start on a block row of the new picture. The composed
    // row that the picture's fractional offset blends with the bar is left
    // white rather than showing a sliver of the photo twice.
    const int aligned = jpeg::AlignedBarRows(composedBar, photo.Blocks);
    const int pad = aligned - composedBar;
    const int barRows = int(std::floor(BarGeometryOf(rows.width(), pictureRows, document.Settings).BarRows));
    std::vector<std::uint8_t> white(std::size_t(rows.width()) * 4, 0xFF);
    const jpeg::TPixelRows output{rows.width(), aligned + pictureRows, [&](int y) -> const std::uint8_t* {
                                      const int source = y - pad;
                                      if (source < 0 || source >= barRows)
                                          return white.data();
                                      return rows.constScanLine(source);
                                  }};
    return TJpegPicture{jpeg::WriteWithKeptBlocks(photo.Blocks, photo.Top, pictureRows, output, aligned), aligned,
                        true};
}

} // namespace

float RatioForBarRows(int barRows, int pictureRows)
{
    const float wanted = float(barRows);
    float ratio = float(double(barRows) / double(pictureRows));
    // The quotient may miss by an ulp or two in the product the open forms.
    for (int step = 0; step < 8 && float(pictureRows) * ratio != wanted; ++step)
        ratio = std::nextafter(ratio, float(pictureRows) * ratio < wanted ? 2.0f * ratio + 1.0f : 0.0f);
    return ratio;
}

TJpegPicture EncodeJpegPicture(const TCaptionDocument& document, QImage composed)
{
    if (!MayKeepBlocks(document))
        return Fallback(document, composed);
    const TBarRows bar = BarRowsOf(document, std::move(composed));
    try {
        if (const std::optional<TKeptPhoto> photo = KeptPhoto(document))
            return WithKeptBlocks(document, *photo, bar);
    } catch (const jpeg::EJpegError&) {
        // Blocks that read but cannot be written as they are (values that
        // damaged data spelled out beyond a baseline JPEG's range).
    }
    return Fallback(document, Recomposed(document, bar));
}

} // namespace qm
