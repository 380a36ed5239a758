// The save command: the picture as the window shows it, with the caption
// painted into its bar, is written to the chosen file, and the description
// record goes into the file's XMP packet.

#include "app/Unit1.h"

#include "app/BarGeometry.h"
#include "description/Record.h"
#include "files/FilePrompts.h"
#include "files/PictureCodec.h"
#include "files/PictureDialogs.h"
#include "files/TextBridge.h"
#include "metadata/ExifData.h"
#include "platform/Exceptions.h"
#include "platform/ui/CaptionPainter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include <exception>

namespace qm {
namespace {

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

    const TRectF bar = BarRect(FOriginalBitmap.width(), FOriginalBitmap.height(), working.height(), btnPlace->Tag());
    const TCaptionLayout caption{FOriginalBitmap.size(), QRectF(bar.Left, bar.Top, bar.Width(), bar.Height()),
                                 Memo1->Text(), Memo1->Scale(), TrackBar2->Value(), FTextAlign};
    // A view that shows a picture as decoded (a load that ended early) may
    // hold a format that cannot be painted on.
    working.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&working);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        PaintCaption(painter, caption);
    }
    const QByteArray encoded = EncodePicture(working, fileName);
    working = QImage();

    // The picture and its record reach the disk in one replacement of the
    // file, so that a failing disk leaves the file as it was. A record that
    // cannot be written (a template that does not parse, a format without
    // metadata) leaves the picture saved without it; a record that fails on
    // a disk of its own fails the whole save.
    TMemoryStream picture;
    picture.WriteBuffer(encoded.constData(), std::size_t(encoded.size()));
    std::exception_ptr recordFailure;
    try {
        SaveDescription(exifData, picture);
    } catch (const EWriteError&) {
        throw;
    } catch (const EFileError&) {
        throw;
    } catch (...) {
        recordFailure = std::current_exception();
    }
    if (recordFailure)
        WritePictureFile(fileName, encoded.constData(), std::size_t(encoded.size()));
    else
        WritePictureFile(fileName, picture.Memory(), std::size_t(picture.Size()));
    if (recordFailure)
        std::rethrow_exception(recordFailure);
    ShowFileInCaption(fileName);
    Label1->setText(QStringLiteral("File saved ") + QFileInfo(fileName).fileName());
}

void TForm1::SaveDescription(TExifData& ExifData, TMemoryStream& Picture)
{
    XMLDocument1.SetXML(ExifData.XMPPacket().RawXML());
    XMLDocument1.SetActive(true);
    WriteDescriptionRecord(XMLDocument1.DocumentNode(), CaptionFromMemoText(Memo1->Text()), CurrentSettings(*this),
                           DecimalSeparator());
    ExifData.XMPPacket().SetRawXML(XMLDocument1.XML());
    ExifData.SaveToGraphic(Picture);
    XMLDocument1.SetActive(false);
}

} // namespace qm
