// A large JPEG shown at the scale the view shows it: decoded again at a
// larger scale when the view grows, and its coding ahead waited for by a
// save without the window standing still.

#include "app/Unit1.h"

#include "files/JpegSave.h"
#include "jpeg/JpegScaled.h"
#include "platform/ui/ImageView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <chrono>
#include <cmath>

namespace qm {

QSize TForm1::ViewInDevicePixels() const
{
    const qreal ratio = Image->devicePixelRatioF();
    return QSize(int(std::ceil(Image->width() * ratio)), int(std::ceil(Image->height() * ratio)));
}

void TForm1::RescaleForView()
{
    if (!FDocument.Scaled || FDocument.Scaled->Eighths >= 8)
        return;
    const QSize full = FDocument.Scaled->FullSize;
    const QSize view = ViewInDevicePixels();
    const int wanted = jpeg::CoveringEighths(full.width(), full.height(), view.width(), view.height());
    // One decode at a time: the one under way asks again when it is shown.
    if (wanted <= FDocument.Scaled->Eighths || rescaling_ != 0)
        return;
    rescaling_ = wanted;
    // What the decode needs of the document, held by the thread.
    TCaptionDocument source;
    source.FileName = FDocument.FileName;
    source.SourceBytes = FDocument.SourceBytes;
    source.SourceOrientation = FDocument.SourceOrientation;
    source.Scaled = FDocument.Scaled;
    rescale_ = std::async(std::launch::async, [this, source = std::move(source), wanted] {
        QImage picture;
        try {
            picture = RescaledPicture(source, wanted);
        } catch (const std::exception&) {
            // The picture shown stays as it is.
        }
        QMetaObject::invokeMethod(
            this,
            [this, bytes = source.SourceBytes, scaled = *source.Scaled, picture, wanted] {
                if (rescaling_ == wanted)
                    rescaling_ = 0;
                // Another picture opened meanwhile, or the same one cut
                // another way: this one is no longer what the view shows.
                if (picture.isNull() || FDocument.SourceBytes != bytes || !FDocument.Scaled ||
                    FDocument.Scaled->Eighths >= wanted || FDocument.Scaled->FullSize != scaled.FullSize ||
                    FDocument.Scaled->FullTop != scaled.FullTop)
                    return;
                FDocument.OriginalPicture = picture;
                FDocument.Scaled->Eighths = wanted;
                ImageResized(Image);
            },
            Qt::QueuedConnection);
    });
}

void TForm1::WaitForCodingAhead(const QString& FileName)
{
    if (!FDocument.SourceRows || FDocument.SourceRows->Ready())
        return;
    ShowStatus(QStringLiteral("Saving ") + QFileInfo(FileName).fileName() +
               QStringLiteral(": reading the photo's blocks..."));
    // Painted meanwhile, but nothing typed or clicked changes the document
    // being saved; the coding has the processor between the paints.
    while (!FDocument.SourceRows->Ready(kPaintEvery))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace qm
