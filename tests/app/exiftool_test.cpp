// A JPEG saved by the program, read by an independent XMP reader (exiftool):
// the caption is the Dublin Core description and the settings items are its
// subjects, in order.

#include "app/support/CommandWindow.h"

#include "platform/ui/Memo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

namespace qm::test {
namespace {

using ExifTool = CommandTest;

TEST_F(ExifTool, ReadsTheCaptionAndTheTenItemsOfTheWorkedExample)
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    Form().Memo1->SetText(QStringLiteral("Lake & hills\nat <noon>"));
    Save(Path("exif.jpg"));
    QLocale::setDefault(previous);
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    QProcess process;
    process.start(exiftool, {"-j", "-charset", "UTF8", "-XMP-dc:Description", "-XMP-dc:Subject", Path("exif.jpg")});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray files = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    ASSERT_EQ(files.size(), 1);
    const QJsonObject tags = files[0].toObject();

    // The caption as typed, its lines ended by line feeds.
    EXPECT_EQ(tags["Description"].toString(), "Lake & hills\nat <noon>");
    QStringList subjects;
    for (const QJsonValue& v : tags["Subject"].toArray())
        subjects << v.toVariant().toString();
    EXPECT_EQ(subjects, (QStringList{"pos=0", "height=", "textalign=0", "fontsize=", "software=Quillmark v0.0.0.2b",
                                     "url=https://quillmark.app", "barratio=20000.0002980232",
                                     "originalheight=1200", "scale=5000000", "margins=200000"}));
}

} // namespace
} // namespace qm::test
