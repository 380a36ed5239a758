// The caption job run once through the window's own commands, headless, for
// measuring a whole run's wall time and peak memory from outside (for
// instance with /usr/bin/time -v) beside another program doing the same job:
//
//   bench_caption_job picture OUT.jpg WIDTH HEIGHT   writes a photo-like JPEG
//   bench_caption_job save IN.jpg OUT.jpg            opens IN, captions, saves
//   bench_caption_job open IN.jpg                    opens a captioned file
//   bench_caption_job paint IN.jpg                   opens it in a window whose
//       view is about 1280 x 1024 and paints it; prints the seconds from the
//       open to the end of that first paint, then waits for the blocks coded
//       ahead and prints the process's processor seconds until then
//
// Exit status 0 on success; a failure's message goes to standard error.

#include "app/FilePrompts.h"
#include "app/Unit1.h"
#include "files/JpegSave.h"
#include "platform/ui/ImageView.h"
#include "platform/Exceptions.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <random>

namespace {

// Answers the save dialog with one path and says Yes to overwriting.
class FixedPrompts final : public qm::TFilePrompts {
public:
    explicit FixedPrompts(QString path) : path_(std::move(path)) {}
    std::optional<QString> ExecuteDialog(QFileDialog&, const QString&) override { return path_; }
    bool Confirm(QWidget*, const QString&) override { return true; }

private:
    QString path_;
};

// Smooth light with fine grain: compresses about as a camera's photo does.
int WritePicture(const QString& path, int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    std::minstd_rand grain(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(grain() % 24);
            line[x] = qRgb((x * 200 / width + n) & 255, (y * 200 / height + n) & 255, (90 + n) & 255);
        }
    }
    return photo.save(path, nullptr, 90) ? 0 : 1;
}

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int OpenAndPaint(qm::TForm1& form, const QString& path)
{
    // A view of about 1280 x 1024 under the window's status bar.
    form.resize(1280, 1024 + form.height() - form.Image->height());
    form.show();
    QApplication::processEvents();
    const double cpu = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    form.OpenPictureFile(path);
    form.Image->repaint();
    const std::chrono::duration<double> painted = std::chrono::steady_clock::now() - start;
    if (form.FDocument.SourceRows)
        form.FDocument.SourceRows->Rows();
    std::printf("%.4f %.4f\n", painted.count(), ProcessorSeconds() - cpu);
    return form.Label1->text().startsWith(QStringLiteral("File loaded ")) ? 0 : 1;
}

int Run(const QStringList& args)
{
    if (args.size() == 5 && args[1] == QStringLiteral("picture"))
        return WritePicture(args[2], args[3].toInt(), args[4].toInt());
    qm::TForm1 form;
    if (args.size() == 4 && args[1] == QStringLiteral("save")) {
        form.OpenPictureFile(args[2]);
        form.Memo1->SetText(QStringLiteral("A caption on the white bar"));
        qm::SetFilePrompts(std::make_shared<FixedPrompts>(args[3]));
        form.btnSaveClick(form.btnSave);
        return form.Label1->text().startsWith(QStringLiteral("File saved ")) ? 0 : 1;
    }
    if (args.size() == 3 && args[1] == QStringLiteral("paint"))
        return OpenAndPaint(form, args[2]);
    if (args.size() == 3 && args[1] == QStringLiteral("open")) {
        form.OpenPictureFile(args[2]);
        return form.Label1->text().startsWith(QStringLiteral("File loaded ")) ? 0 : 1;
    }
    std::fputs("usage: bench_caption_job picture OUT W H | save IN OUT | open IN | paint IN\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return Run(QApplication::arguments());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
