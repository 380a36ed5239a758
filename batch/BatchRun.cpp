#include "batch/BatchRun.h"

#include "batch/CaptionJob.h"
#include "batch/CaptionList.h"
#include "batch/CaptionText.h"
#include "batch/PhotoFields.h"
#include "batch/Progress.h"
#include "files/TextBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace qm {
namespace {

struct TBatchItem {
    QString Input;
    QString Output;
    std::optional<std::string> Caption; // from the caption list
    std::string Where;                   // names the photo in messages
    bool FromList = false;               // Where names the list's line
    std::optional<std::string> Refused;  // known before any work
};

QString PathFrom(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string Shown(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Names the photo as it was given unless the message already does.
std::string Message(const TBatchItem& item, const std::string& what)
{
    if (!item.FromList && what.find(item.Where) != std::string::npos)
        return what;
    return item.Where + ": " + what;
}

std::vector<TBatchItem> ItemsFromList(const std::string& listPath, std::vector<std::string>& listErrors)
{
    const TCaptionList list = ReadCaptionList(listPath);
    const QDir base = QFileInfo(PathFrom(listPath)).absoluteDir();
    std::vector<TBatchItem> items;
    for (const TCaptionRow& row : list.Rows) {
        TBatchItem item;
        item.Input = QDir::cleanPath(base.absoluteFilePath(PathFrom(row.File)));
        item.Caption = row.Caption;
        item.FromList = true;
        item.Where = listPath + " line " + std::to_string(row.Line) + ": " + row.File;
        if (!QFileInfo(item.Input).isFile())
            item.Refused = QFileInfo::exists(item.Input) ? "not a regular file" : "no such file";
        items.push_back(std::move(item));
    }
    for (const TCaptionRowError& e : list.Errors)
        listErrors.push_back(listPath + " line " + std::to_string(e.Line) + ": " + e.Message);
    return items;
}

void SetOutputs(std::vector<TBatchItem>& items, const TBatchOptions& options)
{
    std::set<QString> outputs;
    const QDir dir(options.OutputDir ? PathFrom(*options.OutputDir) : QString());
    for (TBatchItem& item : items) {
        item.Output = options.OutputDir ? dir.absoluteFilePath(QFileInfo(item.Input).fileName()) : item.Input;
        if (!item.Refused && !outputs.insert(QFileInfo(item.Output).absoluteFilePath()).second)
            item.Refused = "another photo of the same name goes to " + Shown(item.Output);
    }
}

struct TBatch {
    const TBatchOptions& Options;
    const std::optional<TCaptionText>& Text;
    DescriptionSettings Settings;

    std::string CaptionOf(const TBatchItem& item) const
    {
        if (item.Caption)
            return *item.Caption;
        const TPhotoFields fields = Text->NeedsMetadata() ? TPhotoFields::ReadFile(NativePath(item.Input)) : TPhotoFields();
        return Text->Expand(fields, QFileInfo(item.Input).fileName().toStdString(), Options.Strict);
    }

    void Run(const TBatchItem& item, TProgress& progress) const
    {
        if (item.Refused) {
            progress.Failed(Message(item, *item.Refused));
            return;
        }
        try {
            const std::string caption = CaptionOf(item);
            if (Options.DryRun) {
                std::string shown = caption;
                for (std::size_t p = 0; (p = shown.find('\n', p)) != std::string::npos; p += 2)
                    shown.replace(p, 1, "\\n");
                std::printf("%s: %s\n", Shown(item.Input).c_str(), shown.c_str());
                progress.Done();
                return;
            }
            for (const std::string& warning :
                 CaptionFile({item.Input, item.Output, caption, Settings, Options.Overwrite || Options.InPlace}))
                progress.Warn(Message(item, warning));
            progress.Done();
        } catch (const ERecordNotStored& e) {
            progress.Warn(e.what()); // names the file written
            progress.Done();
        } catch (const std::exception& e) {
            progress.Failed(Message(item, e.what()));
        } catch (...) {
            progress.Failed(Message(item, "an unexpected error"));
        }
    }
};

// One worker a core, each holding one photo, and none idle.
unsigned WorkerCount(std::size_t photos)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::max<std::size_t>(1, std::min<std::size_t>(cores, photos)));
}

} // namespace

int RunBatch(const TBatchOptions& options)
{
    std::optional<TCaptionText> text;
    DescriptionSettings settings;
    std::vector<TBatchItem> items;
    std::vector<std::string> listErrors;
    try {
        if (options.Text)
            text = TCaptionText::Parse(*options.Text);
        if (options.SettingsFrom)
            settings = ReadSavedSettings(PathFrom(*options.SettingsFrom));
        if (options.OutputDir && !QFileInfo(PathFrom(*options.OutputDir)).isDir())
            throw EUsageError("Output folder " + *options.OutputDir + " does not exist");
        if (options.CaptionsFile) {
            items = ItemsFromList(*options.CaptionsFile, listErrors);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "quillmark caption: %s\n", e.what());
        return 2;
    }
    settings = ApplyLayoutOptions(options, settings);
    for (const std::string& file : options.Files)
        items.push_back({PathFrom(file), {}, {}, file, false, {}});
    SetOutputs(items, options);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    TProgress progress(items.size() + listErrors.size(), terminal && !options.Quiet && !options.DryRun, !options.Quiet,
                       options.DryRun ? "checked" : "captioned");
    for (const std::string& error : listErrors)
        progress.Failed(error);
    const TBatch batch{options, text, settings};
    // Dry runs print in the order given; they decode nothing.
    const unsigned workers = options.DryRun ? 1 : WorkerCount(items.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();)
            batch.Run(items[i], progress);
    };
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    return progress.Finish() ? 1 : 0;
}

} // namespace qm
