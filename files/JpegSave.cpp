#include "files/JpegSave.h"

#include "description/BarGeometry.h"
#include "files/CaptionComposition.h"
#include "platform/Exceptions.h"
#include "jpeg/JpegCodedRows.h"
#include "jpeg/JpegOrientation.h"
#include "jpeg/JpegRows.h"
#include "jpeg/JpegWrite.h"
#include "platform/paint/ComposedBitmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace qm {
namespace {

// The photo's blocks, upright. Write puts the photo's rows from its
// picture's first row on into an output at a row.
struct TKeptPhoto {
    int IMcuHeight = 0;
    std::function<std::vector<std::uint8_t>(int rows, const jpeg::TPixelRows& output, int topInOutput)> Write;
};

bool MayKeepBlocks(const TCaptionDocument& document)
{
    return document.SourceBytes && IsJpegData(*document.SourceBytes) && document.SourcePictureTop;
}

// The blocks made ready at the open where there are some; else the source's
// blocks, decoded as the writer takes them (also when the coding could not
// make rows of them: a single component sampled taller than wide). Else
// why they cannot be kept.
std::variant<TKeptPhoto, std::string> KeptPhoto(const TCaptionDocument& document)
{
    const int top = *document.SourcePictureTop;
    if (document.SourceRows) {
        if (const std::shared_ptr<const TReadyBlocks> ready = document.SourceRows->Rows())
            return TKeptPhoto{ready->IMcuHeight(),
                              [ready, top](int rows, const jpeg::TPixelRows& output, int topInOutput) {
                                  return ready->Write(top, rows, output, topInOutput);
                              }};
    }
    TUprightBlocks upright = UprightBlocksOf(*document.SourceBytes, document.SourceOrientation);
    if (!upright.Blocks)
        return std::move(upright.CannotKeep);
    const std::shared_ptr<const jpeg::TJpegBlocks> blocks = std::move(upright.Blocks);
    return TKeptPhoto{blocks->IMcuHeight(), [blocks, top](int rows, const jpeg::TPixelRows& output, int topInOutput) {
                          return jpeg::WriteWithKeptBlocks(*blocks, top, rows, output, topInOutput);
                      }};
}

// A composition is opaque throughout, so its premultiplied rows already are
// the B, G, R, X rows the encoder takes.
QImage AsRgb32(QImage composed)
{
    composed.reinterpretAsFormat(QImage::Format_RGB32);
    return composed;
}

// The whole composition encoded at the photo's own quality and sampling.
TJpegPicture Fallback(const TCaptionDocument& document)
{
    int quality = jpeg::kPlainPictureQuality;
    jpeg::ESampling sampling = jpeg::kPlainPictureSampling;
    if (document.SourceBytes && IsJpegData(*document.SourceBytes)) {
        try {
            const TFileBytes& bytes = *document.SourceBytes;
            // Streamed: little more than its header is read.
            const jpeg::TJpegBlocks source = jpeg::TJpegBlocks::Stream(bytes.data(), bytes.size());
            quality = jpeg::EstimateQuality(source);
            sampling = jpeg::SourceSampling(source);
        } catch (const jpeg::EJpegError&) {
        }
    }
    if (document.Settings.BarPosition != EBarPosition::Above) {
        const QImage rows = AsRgb32(WholeComposition(document));
        const jpeg::TPixelRows pixels{rows.width(), rows.height(), [&rows](int y) { return rows.constScanLine(y); }};
        return TJpegPicture{jpeg::EncodePixels(pixels, quality, sampling), 0, std::nullopt};
    }
    // The photo starts on a block row here too, on whole rows of its own:
    // the next open and a restore then cut its blocks out as they are.
    const QImage& picture = document.OriginalPicture;
    const int width = picture.width();
    const int pictureRows = picture.height();
    const TBarGeometry geometry = BarGeometryOf(width, pictureRows, document.Settings);
    const int composedBar = geometry.ComposedRows - pictureRows;
    const QImage bar = AsRgb32(ComposedRows(document, 0, composedBar));
    const QImage photo = AsRgb32(TComposedBitmap(picture, 0, pictureRows).Pixels());
    const TBarAbove above(bar, width, composedBar, geometry.BarRows, jpeg::IMcuHeightOf(sampling));
    const int barRows = above.Rows();
    const jpeg::TPixelRows pixels{width, barRows + pictureRows, [&](int y) {
                                      return y < barRows ? above.Row(y) : photo.constScanLine(y - barRows);
                                  }};
    return TJpegPicture{jpeg::EncodePixels(pixels, quality, sampling), barRows, std::nullopt};
}

// The rows of the composition that are encoded when the photo's blocks are
// kept: the bar, and with the bar below the photo's last rows, which may
// share a block row with it. Only these are ever composed.
struct TBarRows {
    QImage Rows; // B, G, R, X
    int Top = 0; // the first one's row in the composition
    int ComposedRows = 0;
};

TBarRows BarRowsOf(const TCaptionDocument& document)
{
    const int pictureRows = document.OriginalPicture.height();
    const TBarGeometry geometry = BarGeometryOf(document.OriginalPicture.width(), pictureRows, document.Settings);
    const bool above = document.Settings.BarPosition == EBarPosition::Above;
    const int top = above ? 0 : std::max(0, pictureRows - jpeg::kMaxIMcuHeight);
    const int end = above ? geometry.ComposedRows - pictureRows : geometry.ComposedRows;
    return TBarRows{AsRgb32(ComposedRows(document, top, end)), top, geometry.ComposedRows};
}

TJpegPicture WithKeptBlocks(const TCaptionDocument& document, const TKeptPhoto& photo, const TBarRows& bar)
{
    const QImage& rows = bar.Rows;
    const int width = document.OriginalPicture.width();
    const int pictureRows = document.OriginalPicture.height();
    if (document.Settings.BarPosition != EBarPosition::Above) {
        const jpeg::TPixelRows output{width, bar.ComposedRows, [&](int y) { return rows.constScanLine(y - bar.Top); }};
        return TJpegPicture{photo.Write(pictureRows, output, 0), 0, std::nullopt};
    }
    const TBarAbove above(rows, width, bar.ComposedRows - pictureRows,
                          BarGeometryOf(width, pictureRows, document.Settings).BarRows, photo.IMcuHeight);
    const jpeg::TPixelRows output{width, above.Rows() + pictureRows, [&above](int y) { return above.Row(y); }};
    return TJpegPicture{photo.Write(pictureRows, output, above.Rows()), above.Rows(), std::nullopt};
}

// A picture of the photo's own rows from a row on, as a picture of their
// own with their blocks unchanged: cut from streamed or coded blocks.
using TCropRows = std::function<std::vector<std::uint8_t>(int top, int rows)>;

// The photo's rows that a save without its decoded pixels encodes anew,
// decoded when first asked for: the rows from there to the photo's end.
// They are cut out of the blocks with a block row of context on either
// side, so that their smoothed chroma comes out as a decode of the whole
// picture gives it, and only those few block rows are decoded.
class TBoundaryRows {
public:
    // blockRows: the rows of the blocks the photo's rows top to top + rows
    // lie in; width, iMcuHeight: theirs.
    TBoundaryRows(TCropRows crop, int width, int blockRows, int iMcuHeight, int top, int rows)
        : FCrop(std::move(crop)), FBlockRows(blockRows), FStep(iMcuHeight), FTop(top), FRows(rows),
          FStride(std::size_t(width) * 4)
    {
    }
    const std::uint8_t* Row(int y)
    {
        if (FPixels.empty() || y < FFirst) {
            const int cropTop = std::max(0, (FTop + y) / FStep * FStep - FStep);
            const int cropEnd = std::min(FBlockRows, ((FTop + FRows + FStep - 1) / FStep + 1) * FStep);
            const std::vector<std::uint8_t> crop = FCrop(cropTop, cropEnd - cropTop);
            FPixels = jpeg::DecodeJpegRows(crop.data(), crop.size(), FTop + y - cropTop, FRows - y);
            FFirst = y;
        }
        return FPixels.data() + FStride * std::size_t(y - FFirst);
    }

private:
    TCropRows FCrop;
    int FBlockRows, FStep, FTop, FRows;
    std::size_t FStride;
    int FFirst = 0;
    std::vector<std::uint8_t> FPixels;
};

// The photo's blocks kept whole from a save that has no full-resolution
// pixels of it: the photo is size from row top of its blocks, which crop
// cuts and photo writes. Only the bar is composed and painted, on white,
// and the photo's rows that share a block row with it are decoded from the
// blocks around them.
TJpegPicture BarOnWhiteWithKeptBlocks(const TCaptionDocument& document, QSize size, int blockRows, int top,
                                      const TKeptPhoto& photo, TCropRows crop)
{
    const int width = size.width();
    const int rows = size.height();
    const TBarGeometry geometry = BarGeometryOf(width, rows, document.Settings);
    const int composedBar = geometry.ComposedRows - rows;
    const bool above = document.Settings.BarPosition == EBarPosition::Above;
    // A photo a few rows high gets a bar of no rows at all.
    QImage bar;
    if (composedBar > 0) {
        bar = QImage(width, composedBar, QImage::Format_ARGB32_Premultiplied);
        if (bar.isNull())
            throw Exception("Not enough memory for the picture's bar");
        bar.fill(Qt::white);
        PaintCaptionRows(bar, above ? 0 : rows, QSize(width, rows), document.Caption, document.Settings);
        bar.convertTo(QImage::Format_RGB32);
    }
    TBoundaryRows boundary(std::move(crop), width, blockRows, photo.IMcuHeight, top, rows);
    if (above) {
        const TBarAbove grown(bar, width, composedBar, geometry.BarRows, photo.IMcuHeight);
        const int aligned = grown.Rows();
        const jpeg::TPixelRows output{width, aligned + rows, [&](int y) -> const std::uint8_t* {
                                          return y >= aligned ? boundary.Row(y - aligned) : grown.Row(y);
                                      }};
        return TJpegPicture{photo.Write(rows, output, aligned), aligned, std::nullopt};
    }
    const jpeg::TPixelRows output{width, geometry.ComposedRows, [&](int y) -> const std::uint8_t* {
                                      return y < rows ? boundary.Row(y) : bar.constScanLine(y - rows);
                                  }};
    return TJpegPicture{photo.Write(rows, output, 0), 0, std::nullopt};
}

// A document of streamed blocks keeps them all.
TJpegPicture StreamedWithKeptBlocks(const TCaptionDocument& document)
{
    const std::shared_ptr<const jpeg::TJpegBlocks>& blocks = document.StreamedBlocks;
    const int top = document.SourcePictureTop.value_or(0);
    const TKeptPhoto photo{blocks->IMcuHeight(), [&blocks, top](int rows, const jpeg::TPixelRows& output,
                                                                int topInOutput) {
                               return jpeg::WriteWithKeptBlocks(*blocks, top, rows, output, topInOutput);
                           }};
    return BarOnWhiteWithKeptBlocks(document, document.StreamedSize, blocks->Height(), top, photo,
                                    [&blocks](int cropTop, int rows) { return jpeg::CropRows(*blocks, cropTop, rows); });
}

// A document of a scaled picture keeps the blocks coded at its open, or,
// where they could not be, is encoded from its picture decoded whole.
TJpegPicture ScaledWithKeptBlocks(const TCaptionDocument& document)
{
    std::string why = "the photo's stored bar does not end on a whole row";
    if (MayKeepBlocks(document)) {
        try {
            if (const std::shared_ptr<const TReadyBlocks> ready = document.SourceRows->Rows()) {
                const int top = *document.SourcePictureTop;
                const TKeptPhoto photo{ready->IMcuHeight(), [&ready, top](int rows, const jpeg::TPixelRows& output,
                                                                          int topInOutput) {
                                           return ready->Write(top, rows, output, topInOutput);
                                       }};
                return BarOnWhiteWithKeptBlocks(document, document.Scaled->FullSize, ready->Height(), top, photo,
                                                [&ready](int cropTop, int rows) { return ready->Crop(cropTop, rows); });
            }
            const std::string cannot =
                UprightBlocksOf(*document.SourceBytes, document.SourceOrientation).CannotKeep;
            why = cannot.empty() ? "the photo's blocks do not read whole" : cannot;
        } catch (const jpeg::EJpegError& e) {
            why = e.what();
        }
    }
    TJpegPicture encoded = Fallback(AtFullResolution(document));
    encoded.BlocksNotKept = std::move(why);
    return encoded;
}

} // namespace

TUprightBlocks UprightBlocksOf(const TFileBytes& bytes, int orientation)
{
    // Turned blocks are read whole, as a turn takes them in another order.
    auto blocks = std::make_shared<jpeg::TJpegBlocks>(orientation != 1
                                                          ? jpeg::TJpegBlocks::Read(bytes.data(), bytes.size())
                                                          : jpeg::TJpegBlocks::Stream(bytes.data(), bytes.size()));
    if (std::string why = blocks->CannotKeepBlocks(); !why.empty())
        return {nullptr, std::move(why)};
    if (orientation == 1)
        return {std::move(blocks), {}};
    if (std::string why = jpeg::CannotTurn(*blocks, orientation); !why.empty())
        return {nullptr, std::move(why)};
    const std::vector<std::uint8_t> turned = jpeg::TurnUpright(*blocks, orientation);
    return {std::make_shared<jpeg::TJpegBlocks>(jpeg::TJpegBlocks::Read(turned.data(), turned.size())), {}};
}

std::shared_ptr<const TReadyBlocks> TReadyBlocks::Make(std::shared_ptr<const TFileBytes> bytes, int orientation,
                                                       const std::atomic<bool>* stop)
{
    TUprightBlocks upright = UprightBlocksOf(*bytes, orientation);
    if (!upright.Blocks)
        return nullptr;
    auto ready = std::make_shared<TReadyBlocks>();
    // Walking the scan costs about half a decode; coding it again a decode
    // and an encode, and a copy of the photo in memory.
    if (jpeg::CannotAlwaysCopy(*upright.Blocks).empty()) {
        ready->FBytes = std::move(bytes);
        ready->FCopied = std::move(upright.Blocks);
    } else {
        ready->FCoded = jpeg::TCodedRows::Code(*upright.Blocks, stop);
    }
    return ready;
}

int TReadyBlocks::IMcuHeight() const
{
    return FCopied ? FCopied->IMcuHeight() : FCoded->IMcuHeight();
}

int TReadyBlocks::Height() const
{
    return FCopied ? FCopied->Height() : FCoded->Height();
}

std::vector<std::uint8_t> TReadyBlocks::Write(int top, int rows, const jpeg::TPixelRows& output,
                                              int topInOutput) const
{
    return FCopied ? jpeg::WriteWithKeptBlocks(*FCopied, top, rows, output, topInOutput)
                   : jpeg::WriteWithCodedRows(*FCoded, top, rows, output, topInOutput);
}

std::vector<std::uint8_t> TReadyBlocks::Crop(int top, int rows) const
{
    return FCopied ? jpeg::CropRows(*FCopied, top, rows) : jpeg::CropCodedRows(*FCoded, top, rows);
}

TCodingAhead::TCodingAhead(std::shared_ptr<const TFileBytes> bytes, int orientation)
{
    FRows = std::async(std::launch::async, [this, bytes = std::move(bytes), orientation]()
                                               -> std::shared_ptr<const TReadyBlocks> {
                try {
                    return TReadyBlocks::Make(bytes, orientation, &FStop);
                } catch (const std::exception&) {
                    // Damaged, too large, or stopped: a save encodes the
                    // picture instead.
                    return nullptr;
                }
            }).share();
}

TCodingAhead::~TCodingAhead()
{
    FStop = true;
    FRows.wait();
}

std::shared_ptr<const TReadyBlocks> TCodingAhead::Rows() const
{
    return FRows.get();
}

bool TCodingAhead::Ready(std::chrono::milliseconds wait) const
{
    return FRows.wait_for(wait) == std::future_status::ready;
}

TBarAbove::TBarAbove(const QImage& bar, int width, int composedBar, float barRows, int iMcuHeight)
    : FBar(bar), FAligned(jpeg::AlignedBarRows(composedBar, iMcuHeight)), FPad(FAligned - composedBar),
      FBarRows(std::min(int(std::floor(barRows)), bar.height())), FWhite(std::size_t(width) * 4, 0xFF)
{
}

const std::uint8_t* TBarAbove::Row(int y) const
{
    const int row = y - FPad;
    return row < 0 || row >= FBarRows ? FWhite.data() : FBar.constScanLine(row);
}

float RatioForBarRows(int barRows, int pictureRows)
{
    const float wanted = float(barRows);
    float ratio = float(double(barRows) / double(pictureRows));
    // The quotient may miss by an ulp or two in the product the open forms.
    for (int step = 0; step < 8 && float(pictureRows) * ratio != wanted; ++step)
        ratio = std::nextafter(ratio, float(pictureRows) * ratio < wanted ? 2.0f * ratio + 1.0f : 0.0f);
    return ratio;
}

TJpegPicture EncodeJpegPicture(const TCaptionDocument& document)
{
    if (document.StreamedBlocks)
        return StreamedWithKeptBlocks(document);
    if (document.Scaled)
        return ScaledWithKeptBlocks(document);
    if (!MayKeepBlocks(document)) {
        TJpegPicture encoded = Fallback(document);
        if (document.SourceBytes && IsJpegData(*document.SourceBytes))
            encoded.BlocksNotKept = "the photo's stored bar does not end on a whole row";
        return encoded;
    }
    std::string why;
    try {
        // Composed first: the coding of the photo's blocks may still be
        // under way.
        const TBarRows bar = BarRowsOf(document);
        std::variant<TKeptPhoto, std::string> photo = KeptPhoto(document);
        if (const TKeptPhoto* kept = std::get_if<TKeptPhoto>(&photo))
            return WithKeptBlocks(document, *kept, bar);
        why = std::get<std::string>(std::move(photo));
    } catch (const jpeg::EJpegError& e) {
        // A header libjpeg refuses although the decoder opened the file,
        // blocks that do not read whole (a damaged file, found as the writer
        // takes them), blocks that cannot be written as they are (values
        // that damaged data spelled out beyond a baseline JPEG's range), or
        // a picture that does not lie on the blocks' rows: the picture is
        // encoded from what was shown.
        why = e.what();
    }
    TJpegPicture encoded = Fallback(document);
    encoded.BlocksNotKept = std::move(why);
    return encoded;
}

} // namespace qm
