/*
 * Composes the picture, its bar and the caption for a range of rows. Painting and the warnings
 * both take their layout from LayoutOf, so the same picture size, caption and settings give both
 * the same text layout. ComposedRows first makes the picture and bar rows, then paints the caption
 * over them; WholeComposition asks it for the full range.
 */
#include "files/CaptionComposition.h"

#include "description/BarGeometry.h"
#include "files/CaptionDocument.h"
#include "files/TextBridge.h"
#include "platform/Exceptions.h"
#include "platform/paint/CaptionPainter.h"
#include "platform/paint/ComposedBitmap.h"

#include <QPainter>

namespace qm {

namespace {

TCaptionLayout LayoutOf(QSize picture, const std::string& caption, const DescriptionSettings& settings)
{
    const TBarGeometry geometry = BarGeometryOf(picture.width(), picture.height(), settings);
    const TRectF& bar = geometry.Bar;
    return TCaptionLayout{picture,
                          QRectF(bar.Left, bar.Top, bar.Width(), bar.Height()),
                          MemoTextFromCaption(caption),
                          settings.TextScale / kTextScaleUnit,
                          settings.Margins,
                          settings.TextAlign};
}

std::vector<std::string> Sentences(const TCaptionFit& fit)
{
    std::vector<std::string> sentences;
    for (const QString& warning : CaptionFitWarnings(fit))
        sentences.push_back(warning.toStdString());
    return sentences;
}

} // namespace

std::vector<std::string> PaintCaptionRows(QImage& target, int firstRow, QSize picture, const std::string& caption,
                                          const DescriptionSettings& settings)
{
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The layout counts rows from the composition's top: with firstRow 1000, what lies at row 1005
    // lands on the target's row 5.
    painter.translate(0, -firstRow);
    return Sentences(PaintCaption(painter, LayoutOf(picture, caption, settings)));
}

// Sized by PictureSizeOf, since OriginalPicture is null in a streamed document and reduced in a
// scaled one.
std::vector<std::string> CaptionWarnings(const TCaptionDocument& document)
{
    // Laid out as on the saved picture, whose resolution is a QImage's.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return Sentences(FitCaption(LayoutOf(PictureSizeOf(document), document.Caption, document.Settings), device));
}

// Works from OriginalPicture's own pixels and size, so the document must hold its picture at full
// resolution to give full-size rows.
QImage ComposedRows(const TCaptionDocument& document, int first, int end)
{
    const QImage& picture = document.OriginalPicture;
    const TBarGeometry geometry = BarGeometryOf(picture.width(), picture.height(), document.Settings);
    QImage rows = TComposedBitmap(picture, geometry.PictureTop, geometry.ComposedRows).Rows(first, end);
    // A null image means an empty range or a failed allocation, told apart by the range: 5 to 5
    // returns it, 5 to 9 throws.
    if (rows.isNull()) {
        if (end > first)
            throw Exception("Not enough memory for the picture with its bar");
        return rows;
    }
    // The save reports what the caption lost through CaptionWarnings.
    PaintCaptionRows(rows, first, picture.size(), document.Caption, document.Settings);
    return rows;
}

QImage WholeComposition(const TCaptionDocument& document)
{
    const QImage& picture = document.OriginalPicture;
    return ComposedRows(document, 0, BarGeometryOf(picture.width(), picture.height(), document.Settings).ComposedRows);
}

} // namespace qm
