// Saving a caption document: the composed picture encoded, the record
// written into the document's packet (parsed once), the packet handed to the
// metadata engine as it is, and the file replaced once.

#include "files/CaptionDocument.h"

#include "description/PacketRecord.h"
#include "description/Template.h"
#include "files/BarGeometry.h"
#include "files/StartPicture.h"
#include "files/TextBridge.h"
#include "metadata/ExifData.h"
#include "metadata/MetadataBlock.h"
#include "metadata/XMPErrors.h"
#include "platform/Exceptions.h"
#include "platform/XmlError.h"

#include <QFileInfo>

#include <exception>

namespace qm {
namespace {

// The packet with the record in it; raises EInvalidXMPPacket for a template
// that is no XML, so that nothing is written. A record that cannot be placed
// comes back as the failure to report once the picture is saved.
std::string PacketWithRecord(const TCaptionDocument& document, std::exception_ptr& recordFailure)
{
    // An empty template stands for the packet that holds nothing.
    const std::string& text = document.PacketText.empty() ? TXMPPacket().RawXML() : document.PacketText;
    // The bar that was composed: never a negative one, which would cut the
    // picture on the next open.
    DescriptionSettings settings = document.Settings;
    settings.BarRatio = UsableBarRatio(settings.BarRatio);
    try {
        return WriteRecordIntoPacket(text, document.Caption, settings, DecimalSeparator());
    } catch (const xml::EParseError&) {
        throw EInvalidXMPPacket();
    } catch (const xml::EXmlError&) {
        recordFailure = std::current_exception();
        return std::string();
    }
}

// The encoded picture rewritten with the packet in it, or the failure. The
// packet goes to the engine as held data, so it is not parsed again.
std::exception_ptr WithPacket(const QByteArray& encoded, const std::string& packet, TMemoryStream& picture)
{
    picture.WriteBuffer(encoded.constData(), std::size_t(encoded.size()));
    try {
        auto block = std::make_shared<TMetadataBlock>();
        block->Data().WriteBuffer(packet.data(), packet.size());
        TExifData metadata;
        metadata.XMPPacket().SetDataToLazyLoad(std::move(block));
        metadata.SaveToGraphic(picture);
    } catch (const EWriteError&) {
        throw;
    } catch (const EFileError&) {
        throw;
    } catch (const Exception&) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TCaptionDocument StartCaptionDocument()
{
    TCaptionDocument document;
    document.OriginalPicture = MakeStartPicture();
    document.Settings.OriginalHeight = document.OriginalPicture.height();
    document.PacketText = std::string(BuiltInPacketTemplate());
    return document;
}

bool CanHoldRecord(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower() != QLatin1String("bmp");
}

void SaveCaptionDocument(const TCaptionDocument& document, QImage composed, const QString& fileName)
{
    if (!CanHoldRecord(fileName)) {
        const QByteArray encoded = EncodePicture(composed, fileName);
        WritePictureFile(fileName, encoded.constData(), std::size_t(encoded.size()));
        return;
    }
    std::exception_ptr recordFailure;
    const std::string packet = PacketWithRecord(document, recordFailure);
    const QByteArray encoded = EncodePicture(composed, fileName);
    composed = QImage();

    // The picture and its record reach the disk in one replacement of the
    // file, so that a failing disk leaves the file as it was. A record that
    // cannot be written leaves the picture saved without it.
    TMemoryStream picture;
    if (!recordFailure)
        recordFailure = WithPacket(encoded, packet, picture);
    if (recordFailure)
        WritePictureFile(fileName, encoded.constData(), std::size_t(encoded.size()));
    else
        WritePictureFile(fileName, picture.Memory(), std::size_t(picture.Size()));
    if (recordFailure)
        std::rethrow_exception(recordFailure);
}

} // namespace qm
