// The save command: the picture as the window shows it, with the caption
// painted into its bar, is written to the chosen file, and the description
// record goes into the file's XMP packet.

#include "app/Unit1.h"

#include "description/Record.h"
#include "files/FilePrompts.h"
#include "files/PictureCodec.h"
#include "files/PictureDialogs.h"
#include "files/TextBridge.h"
#include "metadata/ExifData.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

namespace qm {
namespace {

// The bar's area of the composed picture less the margin on every side:
// rows h to H with the bar below, rows 0 to H - h with the bar above.
QRectF PaintRect(int pictureWidth, int pictureRows, int composedRows, int position, float margin)
{
    const int t = position ^ 1;
    const float left = margin;
    const float top = float(pictureRows * t) + margin;
    const float right = float(pictureWidth) - margin;
    const float bottom = float(pictureRows * t + (composedRows - pictureRows)) - margin;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

DescriptionSettings CurrentSettings(const TForm1& form)
{
    DescriptionSettings settings;
    settings.BarPosition = form.btnPlace->Tag();
    settings.BarRatio = form.FRatio;
    settings.OriginalHeight = form.FOriginalBitmap.height();
    settings.TextAlign = form.FTextAlign;
    settings.TextScale = form.TrackBar1->Value();
    settings.Margins = form.TrackBar2->Value();
    return settings;
}

} // namespace

void TForm1::btnSaveClick(QObject*)
{
    // Made afresh and held only here, so that painting the caption on it
    // copies nothing.
    QImage working = Image->BitmapForPainting();
    SetSaveDialogOptions(*SaveDialog1);
    const std::optional<QString> chosen =
        FilePrompts().ExecuteDialog(*SaveDialog1, ProposedSaveName(FOriginalFileName));
    if (!chosen)
        return;
    const QString fileName = *chosen;
    TExifData exifData;
    if (QFileInfo::exists(fileName) && !FilePrompts().Confirm(this, QStringLiteral("Overwrite existing file?")))
        return;
    exifData.XMPPacket().SetRawXML(TemplateText(*Memo2));

    const QRectF rect = PaintRect(FOriginalBitmap.width(), FOriginalBitmap.height(), working.height(),
                                  btnPlace->Tag(), TrackBar2->Value());
    // A view that shows a picture as decoded (a load that ended early) may
    // hold a format that cannot be painted on.
    working.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&working);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        Memo1->PaintTo(painter, rect);
    }
    EncodePicture(working, fileName);
    working = QImage();

    SaveDescription(exifData, fileName);
    ShowFileInCaption(fileName);
    Label1->setText(QStringLiteral("File saved ") + QFileInfo(fileName).fileName());
}

void TForm1::SaveDescription(TExifData& ExifData, const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        return;
    XMLDocument1.SetXML(ExifData.XMPPacket().RawXML());
    XMLDocument1.SetActive(true);
    WriteDescriptionRecord(XMLDocument1.DocumentNode(), CaptionFromMemoText(Memo1->Text()), CurrentSettings(*this),
                           DecimalSeparator());
    ExifData.XMPPacket().SetRawXML(XMLDocument1.XML());
    ExifData.SaveToGraphic(NativePath(FileName));
    XMLDocument1.SetActive(false);
}

} // namespace qm
