// One photo captioned with what the window's open and save commands do:
// decode upright, cut a bar that an earlier caption left, compose the new
// bar, paint the caption, write picture and record in one replacement.

#include "batch/CaptionJob.h"

#include "files/BarGeometry.h"
#include "batch/BatchOptions.h"
#include "batch/JpegRows.h"
#include "files/PictureCodec.h"
#include "files/RecordLimits.h"
#include "files/TextBridge.h"
#include "metadata/ExifData.h"
#include "metadata/MetadataErrors.h"
#include "metadata/XMPErrors.h"
#include "platform/XmlDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <semaphore>

namespace qm {
namespace {

// The caption's text size at scale 50, in pixels, as a share of the photo's
// width: about what the window shows at its start size.
constexpr double kTextWidthShare = 1.0 / 53;
constexpr float kScaleUnit = 50;
// Qt's JPEG codec at its default settings, which the window's save uses.
constexpr int kJpegQuality = 75;
constexpr std::uint16_t kOrientationTag = 0x0112;
// The row path reads the file into memory; larger files go the other way.
constexpr qint64 kMaxRowPathFileSize = qint64(1) << 30;

// A picture decoded whole, with its composition, takes two to three hundred
// megabytes at 24 megapixels: whatever the number of workers, no more than
// this many are held at once.
constexpr std::ptrdiff_t kMaxWholePictures = 3;
std::counting_semaphore<kMaxWholePictures> WholePictures(kMaxWholePictures);

class TWholePictureTurn {
public:
    TWholePictureTurn() { WholePictures.acquire(); }
    ~TWholePictureTurn() { WholePictures.release(); }
    TWholePictureTurn(const TWholePictureTurn&) = delete;
    TWholePictureTurn& operator=(const TWholePictureTurn&) = delete;
};

// Names the file as the caller gave it, so that photos of the same name in
// different folders are told apart.
[[noreturn]] void Fail(const QString& path, const std::string& why)
{
    throw Exception(QFile::encodeName(path).toStdString() + ": " + why);
}

// The photo's XMP packet, parsed, with its raw text as the template of the
// save; a photo without one gets the container's empty packet.
struct TSourcePacket {
    TExifData Metadata;
    xml::Document Tree;
};

std::unique_ptr<TSourcePacket> ReadPacket(const QString& path)
{
    auto packet = std::make_unique<TSourcePacket>();
    try {
        packet->Metadata.LoadFromGraphic(NativePath(path));
        const std::string& raw = packet->Metadata.XMPPacket().RawXML();
        if (raw.size() > xml::kMaxTextSize)
            throw EXMPPacketTooLarge(static_cast<long long>(raw.size()), static_cast<long long>(xml::kMaxTextSize));
        // As the window reads it: bytes that are not UTF-8 become
        // replacement characters, zero bytes blanks.
        std::string text = QString::fromUtf8(raw.data(), qsizetype(raw.size())).toStdString();
        std::replace(text.begin(), text.end(), '\0', ' ');
        packet->Tree.LoadFromXML(text);
    } catch (const Exception& e) {
        Fail(path, std::string("its metadata cannot be read: ") + e.what());
    }
    return packet;
}

struct TStoredBar {
    std::int32_t Position;
    float Ratio;
    std::int32_t OriginalHeight;
};

// The bar an earlier caption left, when the record tells all of it.
std::optional<TStoredBar> StoredBar(const xml::Document& tree)
{
    const xml::NodePtr description = FindDescriptionElement(tree.DocumentNode());
    if (!description)
        return std::nullopt;
    const std::unique_ptr<TItemList> items = ReadSettingsItems(description);
    if (!items)
        return std::nullopt;
    const std::optional<float> ratio = ReadBarRatio(*items, DecimalSeparator());
    const std::optional<std::int32_t> height = ReadIntegerSetting(*items, kKeyOriginalHeight);
    if (!ratio || !height)
        return std::nullopt;
    const std::optional<std::int32_t> position = ReadIntegerSetting(*items, kKeyPosition);
    return TStoredBar{position == 1 ? 1 : 0, *ratio, *height};
}

// A stored bar that does not fit the photo is not cut: the photo is refused.
void CheckStoredBar(const TStoredBar& bar, float barTop, int width, int rows, const QString& path)
{
    if (auto refused = RefuseOriginalHeight(bar.OriginalHeight, barTop, rows))
        Fail(path, *refused);
    if (auto refused = RefuseBarRatio(bar.Ratio, width, bar.OriginalHeight))
        Fail(path, *refused);
}

// The photo as it was before its bar was added.
QImage CutBar(const QImage& loaded, const TStoredBar& bar, const QString& path)
{
    const float barTop = bar.Position == 1 ? BarHeight(bar.OriginalHeight, bar.Ratio) : 0.0f;
    CheckStoredBar(bar, barTop, loaded.width(), loaded.height(), path);
    if (std::trunc(barTop) == barTop)
        return loaded.copy(0, int(barTop), loaded.width(), bar.OriginalHeight);
    QImage picture(loaded.width(), bar.OriginalHeight, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        Fail(path, "not enough memory to cut its bar");
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal width = loaded.width();
    painter.drawImage(QRectF(0, 0, width, bar.OriginalHeight), loaded,
                      QRectF(0, barTop, width, bar.OriginalHeight));
    return picture;
}

// The picture on white with the bar added, as the window composes it.
QImage Compose(const QImage& picture, const DescriptionSettings& settings, const QString& path)
{
    const int width = picture.width();
    const int rows = picture.height();
    if (auto refused = RefuseBarRatio(settings.BarRatio, width, rows))
        Fail(path, *refused);
    const float bar = BarHeight(rows, settings.BarRatio);
    QImage composed(width, ComposedHeight(width, rows, bar), QImage::Format_RGB32);
    if (composed.isNull())
        Fail(path, "not enough memory for the picture with its bar");
    composed.fill(Qt::white);
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal top = settings.BarPosition == 1 ? bar : 0.0f;
    painter.drawImage(QRectF(0, top, width, rows), picture, QRectF(0, 0, width, rows));
    return composed;
}

// The bar's area of the composition less the margin on every side.
QRectF CaptionArea(int width, int pictureRows, int composedRows, const DescriptionSettings& s)
{
    const int t = s.BarPosition ^ 1;
    return QRectF(QPointF(s.Margins, float(pictureRows * t) + s.Margins),
                  QPointF(float(width) - s.Margins, float(pictureRows * t + (composedRows - pictureRows)) - s.Margins));
}

// Provisional: the caption's lines in the area, text sized from the photo's
// width and the scale, so that it depends on the settings alone.
void PaintCaption(QPainter& painter, const QRectF& area, int width, const std::string& caption,
                  const DescriptionSettings& s)
{
    if (area.isEmpty())
        return;
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(width * kTextWidthShare * s.TextScale / kScaleUnit))));
    const QFontMetricsF metrics(font);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setClipRect(area);
    painter.setFont(font);
    painter.setPen(Qt::black);
    qreal y = area.top() + metrics.ascent();
    const QStringList lines = QString::fromStdString(caption).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qreal lineWidth = metrics.horizontalAdvance(line);
        const qreal x = s.TextAlign == 1   ? area.left() + (area.width() - lineWidth) / 2
                        : s.TextAlign == 2 ? area.right() - lineWidth
                                           : area.left();
        painter.drawText(QPointF(x, y), line);
        y += metrics.lineSpacing();
    }
}

// The whole picture decoded, turned upright, cut, composed, painted and
// encoded: what every photo that the row path does not take goes through.
QByteArray CaptionWhole(const TJobInput& in, const std::optional<TStoredBar>& stored, DescriptionSettings& settings)
{
    const TWholePictureTurn turn;
    QImage picture = DecodePicture(in.InputPath);
    if (stored)
        picture = CutBar(picture, *stored, in.InputPath);
    settings.OriginalHeight = picture.height();
    QImage composed = Compose(picture, settings, in.InputPath);
    const int rows = picture.height();
    picture = QImage();
    {
        QPainter painter(&composed);
        PaintCaption(painter, CaptionArea(composed.width(), rows, composed.height(), settings), composed.width(),
                     in.Caption, settings);
    }
    return EncodePicture(composed, in.OutputPath);
}

bool IsJpegName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

// A JPEG that is upright as stored, in a colour model that decodes to RGB,
// whose bars (the earlier one and the new one) lie on whole rows, goes row
// by row: neither the picture nor its composition is ever held whole.
// Nothing when the photo needs the whole-picture path.
std::optional<QByteArray> CaptionByRows(const TJobInput& in, TSourcePacket& source,
                                        const std::optional<TStoredBar>& stored, DescriptionSettings& settings)
{
    if (!IsJpegName(in.OutputPath))
        return std::nullopt;
    const TExifData& metadata = source.Metadata;
    if (const TExifTag* turn = metadata.Section(TExifSectionKind::esGeneral).Find(kOrientationTag))
        if (UnsignedTagValue(*turn, metadata.Endianness()).value_or(1) != 1)
            return std::nullopt;
    QFile file(in.InputPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRowPathFileSize)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::optional<TJpegRowsInfo> info = PeekJpegRows(data, std::size_t(bytes.size()));
    if (!info || !info->RowsAsRgb || info->Width > kMaxPictureSide || info->Height > kMaxPictureSide ||
        std::int64_t(info->Width) * info->Height > kMaxPicturePixels)
        return std::nullopt;

    int firstRow = 0, rows = info->Height;
    if (stored) {
        const float barTop = stored->Position == 1 ? BarHeight(stored->OriginalHeight, stored->Ratio) : 0.0f;
        if (std::trunc(barTop) != barTop)
            return std::nullopt;
        CheckStoredBar(*stored, barTop, info->Width, info->Height, in.InputPath);
        firstRow = int(barTop);
        rows = stored->OriginalHeight;
    }
    if (auto refused = RefuseBarRatio(settings.BarRatio, info->Width, rows))
        Fail(in.InputPath, *refused);
    const float bar = BarHeight(rows, settings.BarRatio);
    if (settings.BarPosition == 1 && std::trunc(bar) != bar)
        return std::nullopt;
    settings.OriginalHeight = rows;
    const int composedRows = ComposedHeight(info->Width, rows, bar);
    const int barTop = settings.BarPosition == 1 ? 0 : rows;

    // A photo a few rows high gets a bar of no rows at all.
    QImage barRows;
    if (composedRows > rows) {
        barRows = QImage(info->Width, composedRows - rows, QImage::Format_RGB32);
        if (barRows.isNull())
            Fail(in.InputPath, "not enough memory for its bar");
        barRows.fill(Qt::white);
        QPainter painter(&barRows);
        painter.translate(0, -barTop);
        PaintCaption(painter, CaptionArea(info->Width, rows, composedRows, settings), info->Width, in.Caption,
                     settings);
        painter.end();
        barRows.convertTo(QImage::Format_RGB888);
    }
    TJpegBarJob job;
    job.Source = data;
    job.SourceSize = std::size_t(bytes.size());
    job.FirstRow = firstRow;
    job.Rows = rows;
    job.Bar = barRows.constBits();
    job.BarStride = std::size_t(barRows.bytesPerLine());
    job.BarRows = barRows.height();
    job.BarFirst = settings.BarPosition == 1;
    job.Quality = kJpegQuality;
    try {
        const TJpegBytes encoded = EncodeWithBar(job);
        return QByteArray(reinterpret_cast<const char*>(encoded.Data.get()), qsizetype(encoded.Size));
    } catch (const EJpegRowsError& e) {
        Fail(in.InputPath, std::string("the picture cannot be read: ") + e.what());
    }
}

std::string RecordCaption(const std::string& caption)
{
    std::string text;
    for (const char c : caption)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

} // namespace

void CaptionFile(const TJobInput& in)
{
    const QFileInfo input(in.InputPath);
    if (!input.exists())
        Fail(in.InputPath, "no such file");
    if (!input.isFile())
        Fail(in.InputPath, "not a regular file");
    if (!in.Overwrite && QFileInfo::exists(in.OutputPath))
        Fail(in.OutputPath, "the output exists (--overwrite replaces it)");

    std::unique_ptr<TSourcePacket> source = ReadPacket(in.InputPath);
    const std::optional<TStoredBar> stored = StoredBar(source->Tree);
    DescriptionSettings settings = in.Settings;
    std::optional<QByteArray> encoded = CaptionByRows(in, *source, stored, settings);
    if (!encoded)
        encoded = CaptionWhole(in, stored, settings);

    TExifData saved;
    try {
        WriteDescriptionRecord(source->Tree.DocumentNode(), RecordCaption(in.Caption), settings, DecimalSeparator());
        saved.XMPPacket().SetRawXML(source->Tree.XML());
    } catch (const Exception& e) {
        Fail(in.InputPath, std::string("its caption record cannot be written: ") + e.what());
    }
    TMemoryStream file;
    file.WriteBuffer(encoded->constData(), std::size_t(encoded->size()));
    try {
        saved.SaveToGraphic(file);
    } catch (const EUnsupportedGraphicFormat&) {
        WritePictureFile(in.OutputPath, encoded->constData(), std::size_t(encoded->size()));
        throw ERecordNotStored(QFile::encodeName(in.OutputPath).toStdString() +
                               ": written, but its format keeps no caption record, so the caption cannot be "
                               "edited later");
    }
    WritePictureFile(in.OutputPath, file.Memory(), std::size_t(file.Size()));
}

DescriptionSettings ReadSavedSettings(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        Fail(fileName, "no such file");
    const std::unique_ptr<TSourcePacket> source = ReadPacket(fileName);
    const xml::NodePtr description = FindDescriptionElement(source->Tree.DocumentNode());
    const std::unique_ptr<TItemList> items = description ? ReadSettingsItems(description) : nullptr;
    if (!items)
        Fail(fileName, "it holds no Quillmark caption record to take the settings from");
    const std::string separator = DecimalSeparator();
    DescriptionSettings settings;
    if (const auto p = ReadIntegerSetting(*items, kKeyPosition); p && (*p == 0 || *p == 1))
        settings.BarPosition = *p;
    if (const auto r = ReadBarRatio(*items, separator); r && *r > 0 && std::isfinite(*r))
        settings.BarRatio = *r;
    if (const auto a = ReadIntegerSetting(*items, kKeyTextAlign); a && *a >= 0 && *a <= 2)
        settings.TextAlign = *a;
    if (const auto v = ReadTrackBarSetting(*items, kKeyScale, separator))
        settings.TextScale = std::clamp(*v, kMinScale, kMaxScale);
    if (const auto v = ReadTrackBarSetting(*items, kKeyMargins, separator))
        settings.Margins = std::clamp(*v, kMinMargins, kMaxMargins);
    return settings;
}

} // namespace qm
