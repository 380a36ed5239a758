#include "files/CaptionComposition.h"

#include "files/BarGeometry.h"
#include "files/CaptionDocument.h"
#include "files/TextBridge.h"
#include "platform/Exceptions.h"
#include "platform/ui/CaptionPainter.h"
#include "platform/ui/ComposedBitmap.h"

#include <QPainter>

namespace qm {

void PaintCaptionRows(QImage& target, int firstRow, QSize picture, const std::string& caption,
                      const DescriptionSettings& settings)
{
    const TBarGeometry geometry = BarGeometryOf(picture.width(), picture.height(), settings);
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.translate(0, -firstRow);
    PaintCaption(painter, TCaptionLayout{picture, geometry.Bar, MemoTextFromCaption(caption),
                                         settings.TextScale / kTextScaleUnit, settings.Margins, settings.TextAlign});
}

QImage ComposedRows(const TCaptionDocument& document, int first, int end)
{
    const QImage& picture = document.OriginalPicture;
    const TBarGeometry geometry = BarGeometryOf(picture.width(), picture.height(), document.Settings);
    QImage rows = TComposedBitmap(picture, geometry.PictureTop, geometry.ComposedRows).Rows(first, end);
    if (rows.isNull()) {
        if (end > first)
            throw Exception("Not enough memory for the picture with its bar");
        return rows;
    }
    PaintCaptionRows(rows, first, picture.size(), document.Caption, document.Settings);
    return rows;
}

QImage WholeComposition(const TCaptionDocument& document)
{
    const QImage& picture = document.OriginalPicture;
    return ComposedRows(document, 0, BarGeometryOf(picture.width(), picture.height(), document.Settings).ComposedRows);
}

} // namespace qm
