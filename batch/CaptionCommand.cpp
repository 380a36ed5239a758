#include "batch/CaptionCommand.h"

#include "batch/BatchRun.h"
#include "platform/MemoryReuse.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace qm {
namespace {

constexpr const char* kCommand = "caption";

// Qt's notes about its environment (no runtime folder, no display) would
// drown the per-photo messages; only its serious errors are shown.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

bool IsCaptionCommand(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], kCommand) == 0;
}

int RunCaptionCommand(int argc, char** argv)
{
    // Photo after photo, the same large buffers are freed and asked for again.
    KeepFreedMemoryForReuse();
    std::vector<std::string> args(argv + 2, argv + argc);
    TBatchOptions options;
    try {
        options = ParseBatchOptions(args);
    } catch (const EUsageError& e) {
        std::fprintf(stderr, "quillmark caption: %s\nTry 'quillmark caption --help'.\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fwrite(BatchHelpText().data(), 1, BatchHelpText().size(), stdout);
        return 0;
    }
    // Text is painted with the fonts Qt finds; no display is needed for it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQtMessages);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    return RunBatch(options);
}

} // namespace qm
