// One photo captioned with what the window's open and save commands do:
// decode upright, cut a bar that an earlier caption left, compose the new
// bar, paint the caption, write picture and record in one replacement.

#include "batch/CaptionJob.h"

#include "app/BarGeometry.h"
#include "batch/BatchOptions.h"
#include "files/PictureCodec.h"
#include "files/RecordLimits.h"
#include "files/TextBridge.h"
#include "metadata/ExifData.h"
#include "metadata/MetadataErrors.h"
#include "metadata/XMPErrors.h"
#include "platform/XmlDocument.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qm {
namespace {

// The caption's text size at scale 50, in pixels, as a share of the photo's
// width: about what the window shows at its start size.
constexpr double kTextWidthShare = 1.0 / 53;
constexpr float kScaleUnit = 50;

std::string FileNameOf(const QString& path)
{
    return QFileInfo(path).fileName().toStdString();
}

[[noreturn]] void Fail(const QString& path, const std::string& why)
{
    throw Exception(FileNameOf(path) + ": " + why);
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

// The photo as it was before its bar was added.
QImage CutBar(const QImage& loaded, const TStoredBar& bar, const QString& path)
{
    const float barTop = bar.Position == 1 ? BarHeight(bar.OriginalHeight, bar.Ratio) : 0.0f;
    if (auto refused = RefuseOriginalHeight(bar.OriginalHeight, barTop, loaded.height()))
        Fail(path, *refused);
    if (auto refused = RefuseBarRatio(bar.Ratio, loaded.width(), bar.OriginalHeight))
        Fail(path, *refused);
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

// Provisional: the caption's lines in the bar less the margins, text sized
// from the photo's width and the scale, so that it depends on the settings
// alone.
void PaintCaption(QImage& composed, int pictureRows, const std::string& caption, const DescriptionSettings& s)
{
    const float margin = s.Margins;
    const int t = s.BarPosition ^ 1;
    const QRectF area(QPointF(margin, float(pictureRows * t) + margin),
                      QPointF(float(composed.width()) - margin,
                              float(pictureRows * t + (composed.height() - pictureRows)) - margin));
    if (area.isEmpty())
        return;
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(composed.width() * kTextWidthShare * s.TextScale / kScaleUnit))));
    const QFontMetricsF metrics(font);
    QPainter painter(&composed);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setClipRect(area);
    painter.setFont(font);
    painter.setPen(Qt::black);
    qreal y = area.top() + metrics.ascent();
    const QStringList lines = QString::fromStdString(caption).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qreal width = metrics.horizontalAdvance(line);
        const qreal x = s.TextAlign == 1   ? area.left() + (area.width() - width) / 2
                        : s.TextAlign == 2 ? area.right() - width
                                           : area.left();
        painter.drawText(QPointF(x, y), line);
        y += metrics.lineSpacing();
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
    const bool inPlace = QFileInfo(in.OutputPath).absoluteFilePath() == input.absoluteFilePath();
    if (!in.Overwrite && !inPlace && QFileInfo::exists(in.OutputPath))
        Fail(in.OutputPath, "the output exists (--overwrite replaces it)");

    QImage picture = DecodePicture(in.InputPath);
    std::unique_ptr<TSourcePacket> source = ReadPacket(in.InputPath);
    if (const std::optional<TStoredBar> bar = StoredBar(source->Tree))
        picture = CutBar(picture, *bar, in.InputPath);

    DescriptionSettings settings = in.Settings;
    settings.OriginalHeight = picture.height();
    QImage composed = Compose(picture, settings, in.InputPath);
    const int pictureRows = picture.height();
    picture = QImage();
    PaintCaption(composed, pictureRows, in.Caption, settings);
    const QByteArray encoded = EncodePicture(composed, in.OutputPath);
    composed = QImage();

    TExifData saved;
    try {
        WriteDescriptionRecord(source->Tree.DocumentNode(), RecordCaption(in.Caption), settings, DecimalSeparator());
        saved.XMPPacket().SetRawXML(source->Tree.XML());
    } catch (const Exception& e) {
        Fail(in.InputPath, std::string("its caption record cannot be written: ") + e.what());
    }
    TMemoryStream file;
    file.WriteBuffer(encoded.constData(), std::size_t(encoded.size()));
    try {
        saved.SaveToGraphic(file);
    } catch (const EUnsupportedGraphicFormat&) {
        WritePictureFile(in.OutputPath, encoded.constData(), std::size_t(encoded.size()));
        throw ERecordNotStored(FileNameOf(in.OutputPath) +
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
