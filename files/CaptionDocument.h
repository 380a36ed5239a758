#pragma once
// The caption document: what the window edits, free of widgets. It holds
// the opened source (its name, its bytes as read, its metadata segments),
// the picture without its bar, the caption, the bar and text settings and
// the packet that the next save writes the record into.
//
// An open builds a whole new document or raises; the window swaps it in only
// then, so that a failed open leaves everything as it was.

#include "description/Record.h"
#include "files/PictureCodec.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class TCodingAhead;
class TExifData;
namespace jpeg {
class TJpegBlocks;
}

// Which parts of a document's caption and settings the opened file's record
// gave; a part that it did not give holds the default, and the window keeps
// what it shows instead.
struct TRestoredParts {
    bool Caption = false;
    // The record's settings were found (a photo's keywords alone are none):
    // position and alignment are then always set, to what the record says
    // or to their defaults.
    bool Settings = false;
    // At least one item of the bag read as a setting of the record's own:
    // a bag of another program's keywords gives none, and its defaults are
    // no loss to report.
    bool OwnSettings = false;
    bool BarRatio = false;
    bool TextScale = false;
    bool Margins = false;
    // The bar was cut off: OriginalPicture is the picture as it was before
    // the bar was added.
    bool BarCut = false;
};

struct TCaptionDocument {
    QString FileName; // absolute; empty for the start picture
    // The file as read once, for the saves that keep its compressed picture.
    std::shared_ptr<const TFileBytes> SourceBytes;
    // Where OriginalPicture starts in the source's rows (as the source is
    // shown upright), when at a whole row: a JPEG save can then keep the
    // source's compressed blocks. Nothing for a fractional cut.
    std::optional<int> SourcePictureTop = 0;
    // The source's Exif orientation, which the decoding has already applied.
    int SourceOrientation = 1;
    // A JPEG source's blocks, upright, coded once on a second thread while
    // its picture is decoded, when the open was asked to: every save then
    // copies them and encodes only the bar. Null when not coded ahead: a
    // save then decodes and codes the blocks as it writes.
    std::shared_ptr<const TCodingAhead> SourceRows;
    // A JPEG source opened without its pixels (EBlocksAhead::Stream): its
    // blocks upright, decoded only as the one save that keeps them takes
    // them. OriginalPicture is null then, and the picture is StreamedSize,
    // the blocks' rows from SourcePictureTop on.
    std::shared_ptr<const jpeg::TJpegBlocks> StreamedBlocks;
    QSize StreamedSize;
    // A large JPEG opened to be shown (EBlocksAhead::Scaled): OriginalPicture
    // is the picture decoded at Eighths/8 of its size, never whole, and the
    // picture is FullSize, rows FullTop on of the upright source of
    // SourceSize. A JPEG save copies its blocks from SourceRows and decodes
    // only the rows beside the bar from them; any other save decodes it
    // whole first (AtFullResolution).
    struct TScaledSource {
        int Eighths = 8;
        QSize SourceSize;
        QSize FullSize;
        float FullTop = 0;
    };
    std::optional<TScaledSource> Scaled;
    // The source's metadata as the engine read it at the open, for a caller
    // that asks the photo about itself without reading it again.
    std::shared_ptr<TExifData> SourceMetadata;
    QImage OriginalPicture;
    std::string Caption; // UTF-8, lines joined by carriage return and line feed
    DescriptionSettings Settings;
    // The packet as UTF-8 text: the template of the next save.
    std::string PacketText;

    TRestoredParts Restored;
    // Settings that fell back to their defaults, as short status notes.
    std::vector<std::string> Notes;
    // Settings refused because they do not fit the picture, one message each.
    std::vector<std::string> Refusals;
    // Why the packet's record could not be read at all (broken XML, an
    // element holding more than text); the picture and packet still open.
    std::optional<std::string> RecordError;
    // Why the picture is not whole, when it is not.
    std::optional<std::string> Damage;
};

// The size of the document's picture, held or streamed.
QSize PictureSizeOf(const TCaptionDocument& document);

// The document of the built-in start picture: no file, the built-in packet
// template, the default settings.
TCaptionDocument StartCaptionDocument();

// Reads the file once, decodes the picture and the metadata from those bytes
// and reads the record from the packet, parsing it once. Raises
// EPictureFileError (or a platform or metadata error) naming what is wrong
// when the picture cannot be opened; a record that cannot be restored is
// noted in the document instead.
//
// With EBlocksAhead::Code a JPEG's blocks are coded for keeping on a second
// thread while the picture is decoded, for a document that may be saved
// again and again (the window's). With EBlocksAhead::Stream a JPEG whose
// blocks can be kept, with its stored bar cut on a block row, is not
// decoded at all: the document streams its blocks for a single save as a
// JPEG (a batch job's), which decodes only the few rows it encodes anew.
// Every other picture opens decoded, as with Leave. A JPEG whose data
// libjpeg refuses is then refused (EPictureFileError): a decode would fill
// it with grey.
//
// With EBlocksAhead::Scaled a JPEG of more than kScaledOpenPixels (or
// beyond what is decoded whole) opens as with Code, but its picture is
// decoded at the smallest eighth of its size that covers a view of `view`
// device pixels (TCaptionDocument::Scaled), and up to 65,500 pixels a side;
// every other picture opens as with Code.
enum class EBlocksAhead { Leave, Code, Stream, Scaled };
TCaptionDocument OpenCaptionDocument(const QString& fileName, EBlocksAhead blocks = EBlocksAhead::Leave,
                                     QSize view = QSize());
// The same for a file's bytes as read, named fileName.
TCaptionDocument OpenCaptionDocument(std::shared_ptr<const TFileBytes> bytes, const QString& fileName,
                                     EBlocksAhead blocks, QSize view = QSize());

// A document opened scaled with its picture decoded at full resolution
// (cut as the open cut it), for a save that writes every pixel; any other
// document as it is. Raises EPictureFileError as an open would.
TCaptionDocument AtFullResolution(const TCaptionDocument& document);

// A scaled document's picture decoded anew at eighths/8 and cut as the open
// cut it, for a view that has grown. Raises EPictureFileError.
QImage RescaledPicture(const TCaptionDocument& document, int eighths);

// The XMP packet of a picture file's bytes as stored: a JPEG's standard
// packet, a PNG's XMP chunk, or the empty packet. Raises the metadata
// engine's errors, and EInvalidPngData for a PNG whose chunks cannot be read.
std::string RawPacketOf(const TFileBytes& bytes);

// Whether a file of this name is saved as a JPEG.
bool IsJpegName(const QString& fileName);

// Whether a file of this name can carry the record; a picture saved as such
// a file can never have its caption edited again.
bool CanHoldRecord(const QString& fileName);

// Writes the document's picture with its bar and the caption painted into
// it at full resolution to the file, with the caption and settings written
// into its packet, in one replacement of the file. Exif and IPTC get the
// caption, or, when it is empty, the photo's own descriptions back. A
// packet that is not well-formed XML raises EInvalidXMPPacket, one the
// record cannot be placed in ERecordNotPlaced, before anything is written:
// never a picture with a bar and no record. A file that CanHoldRecord
// refuses gets the picture alone, without a word: the caller asks first.
// A document of streamed blocks is saved once, as a JPEG, keeping them;
// EJpegError when they do not read whole.
struct TSaveNotes {
    // Why a JPEG save encoded the photo anew instead of keeping its blocks,
    // or a HEIF save instead of keeping a grid photo's tiles, for a source
    // whose blocks or tiles a save keeps where it can.
    std::optional<std::string> BlocksNotKept;
};
TSaveNotes SaveCaptionDocument(const TCaptionDocument& document, const QString& fileName);

} // namespace qm
