/*
 * Captions a whole list of photos on several threads and turns the outcome into an exit status.
 * RunBatch first does the work that can refuse the run as a whole: it parses the caption, reads
 * the settings, gathers the photos as TBatchItems and fixes their outputs. After that the items
 * are only read, and the workers draw them one by one from a shared counter. TBatch::Run carries
 * one item from check to report, and a failure there ends that photo but not the others. Workers
 * share the progress, the report and the lock on the output folders.
 */
#include "batch/BatchRun.h"

#include "batch/CaptionJob.h"
#include "batch/CaptionList.h"
#include "batch/CaptionText.h"
#include "batch/PhotoFields.h"
#include "batch/PhotoSources.h"
#include "batch/Progress.h"
#include "batch/Report.h"
#include "files/SaveNotes.h"
#include "files/TextBridge.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace qm {
namespace fs = std::filesystem;
namespace {

struct TBatchItem {
    fs::path Input;
    fs::path Output;
    std::string Name;                    // as the run names it: reports, shards
    std::string Where;                   // names the photo in messages
    bool FromList = false;               // Where names the list's line
    std::optional<std::string> Caption;  // from the caption list
    std::optional<std::string> Refused;  // known before any work
};

// Names the photo as it was given (a job names the path it opened) unless
// the message already does.
std::string Message(const TBatchItem& item, const std::string& what)
{
    const std::string opened = item.Input.string() + ": ";
    if (what.compare(0, opened.size(), opened) == 0)
        return item.Where + ": " + what.substr(opened.size());
    // For a photo from a list the line number is still wanted, so a message that merely holds the
    // name gets the prefix all the same.
    if (!item.FromList && what.find(item.Where) != std::string::npos)
        return what;
    return item.Where + ": " + what;
}

TBatchItem ItemOf(const TPhotoSource& photo, const std::string& list)
{
    TBatchItem item;
    item.Input = photo.Input;
    // Only the path below the output folder for now; SetOutputs makes the real output of it.
    item.Output = photo.Below;
    item.Name = photo.Name;
    item.FromList = photo.Line > 0;
    // Line numbers count from 1, and 0 stands for a photo that came from no list, so list may be
    // empty then.
    item.Where = item.FromList ? list + " line " + std::to_string(photo.Line) + ": " + photo.Name : photo.Name;
    return item;
}

std::vector<TBatchItem> ItemsFromCaptionList(const TBatchOptions& options, std::vector<std::string>& listErrors)
{
    const std::string& path = *options.CaptionsFile;
    const TCaptionList list = ReadCaptionList(path);
    std::vector<TListLine> lines;
    for (const TCaptionRow& row : list.Rows)
        lines.push_back({row.Line, row.File});
    const std::vector<TPhotoSource> photos = PhotosOfList(path, lines, options.Files);
    std::vector<TBatchItem> items;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        items.push_back(ItemOf(photos[i], path));
        // Paired by index, so PhotosOfList has to give one photo for each line, in the order of
        // the lines. Leaving one out there would put captions under the wrong photos.
        items.back().Caption = list.Rows[i].Caption;
    }
    for (const TCaptionRowError& e : list.Errors)
        listErrors.push_back(path + " line " + std::to_string(e.Line) + ": " + e.Message);
    return items;
}

std::vector<TBatchItem> Items(const TBatchOptions& options, std::vector<std::string>& listErrors)
{
    if (options.CaptionsFile)
        return ItemsFromCaptionList(options, listErrors);
    std::vector<TPhotoSource> photos;
    std::string list;
    if (options.FilesFrom) {
        list = *options.FilesFrom == "-" ? "standard input" : *options.FilesFrom;
        const std::string text = ReadFileList(*options.FilesFrom);
        photos = PhotosOfList(list, SplitFileList(text, options.NulSeparated), options.Files);
    } else {
        // Handed over so that the search through the folders can leave out what the run itself
        // writes.
        std::optional<fs::path> outputFolder;
        if (options.OutputDir)
            outputFolder = fs::path(*options.OutputDir);
        photos = PhotosOfArguments(options.Files, options.Recursive, outputFolder);
    }
    std::vector<TBatchItem> items;
    for (const TPhotoSource& photo : photos)
        items.push_back(ItemOf(photo, list));
    return items;
}

// Only this shard's photos; the list's own errors are the first shard's.
void KeepShard(std::vector<TBatchItem>& items, std::vector<std::string>& listErrors, const TShard& shard)
{
    // The hash depends on the name alone, so separate runs agree on the split without talking to
    // each other. With 4 shards a hash of 10 leaves 2, which belongs to shard 3. Count is at least
    // 1 by ParseShard, so the division is defined.
    std::erase_if(items, [&](const TBatchItem& item) { return ShardHash(item.Name) % shard.Count != shard.Index - 1; });
    if (shard.Index != 1)
        listErrors.clear();
}

void SetOutputs(std::vector<TBatchItem>& items, const TBatchOptions& options)
{
    std::set<fs::path> outputs;
    for (TBatchItem& item : items) {
        // Has to run once only: item.Output goes in as the path below the folder and comes out
        // with the folder in front.
        item.Output = options.OutputDir ? fs::path(*options.OutputDir) / item.Output : item.Input;
        // Paths are made absolute and normal before they are compared, so "out/./a.jpg" and
        // "out/a.jpg" clash. The first photo keeps the output and later ones are refused, before
        // two workers could write the same file.
        if (!item.Refused && !outputs.insert(fs::absolute(item.Output).lexically_normal()).second)
            item.Refused = "another photo of the same name goes to " + item.Output.string();
    }
}

// An output that a run before this one finished: there, and not older than
// its photo.
bool IsUpToDate(const TBatchItem& item)
{
    // The error code keeps the file calls from throwing; a time that cannot be read counts as not
    // up to date.
    std::error_code error;
    if (!fs::is_regular_file(item.Output, error))
        return false;
    const auto output = fs::last_write_time(item.Output, error);
    if (error)
        return false;
    const auto input = fs::last_write_time(item.Input, error);
    // Equal times count as up to date.
    return !error && output >= input;
}

// The folders of a mirrored output are made as a photo needs them, and
// taken away again when its caption fails and nothing else went in: a
// failure leaves nothing behind. Jobs write under the shared lock; the
// exclusive one takes folders away, so never from under another job.
std::shared_mutex OutputFolders;

// Gives what CaptionFile does.
TJobResult CaptionInFolder(const TJobInput& job, const fs::path& folder)
{
    // The folders that were missing before this job, deepest first: for out/a/b with only out
    // there, out/a/b and then out/a. Removing them in this order empties each parent before its
    // own turn.
    std::vector<fs::path> made;
    std::exception_ptr failure;
    {
        const std::shared_lock writing(OutputFolders);
        std::error_code error;
        for (fs::path missing = folder; !missing.empty() && !fs::exists(missing, error); missing = missing.parent_path())
            made.push_back(missing);
        try {
            // A photo named without a folder is written in the current one.
            if (!folder.empty() && !fs::create_directories(folder, error) && error)
                throw EOutputError(folder.string() + ": cannot make the folder: " + error.message());
            return CaptionFile(job);
        } catch (const ERecordNotStored&) {
            // The output exists in this case, so its folders have to stay.
            throw; // written
        } catch (...) {
            if (made.empty())
                throw;
            // Kept for later because the exclusive lock cannot be taken while this thread still
            // holds the shared one; it would wait for itself. The shared lock goes at the end of
            // this block.
            failure = std::current_exception();
        }
    }
    const std::unique_lock removing(OutputFolders);
    for (const fs::path& empty : made) {
        std::error_code error;
        // Another job may have put a photo in by now. The removal then fails, and the error is
        // ignored on purpose.
        fs::remove(empty, error); // only while empty
    }
    std::rethrow_exception(failure);
}

// What all workers share. It holds references and a plain pointer, so the options, the text and
// the report have to outlive it; Report is null when none was asked for.
struct TBatch {
    const TBatchOptions& Options;
    const std::optional<TCaptionText>& Text;
    DescriptionSettings Settings;
    TReport* Report;

    // The caption from the photo's fields (read from its open, or for a
    // dry run, which opens no picture, from its metadata alone), or the
    // list's.
    std::string CaptionOf(const TBatchItem& item, const TPhotoFields& fields) const
    {
        if (item.Caption)
            return *item.Caption;
        // The caption is UTF-8 text: a name that is not shows U+FFFD.
        const std::string name = QString::fromUtf8(item.Input.filename().string()).toStdString();
        // Text is set whenever an item has no caption of its own, since the options allow just one
        // of the two sources.
        return Text->Expand(fields, name, Options.Strict);
    }

    void Run(const TBatchItem& item, TProgress& progress) const
    {
        const auto start = std::chrono::steady_clock::now();
        // The report lambda reads this when it is called, so a photo that fails before its caption
        // is known is reported without one.
        std::optional<std::string> caption;
        auto report = [&](std::string_view status, std::optional<std::string_view> reason) {
            if (!Report)
                return;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            Report->Add({item.Name, item.Output.string(), status, reason,
                         caption ? std::optional<std::string_view>(*caption) : std::nullopt,
                         std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()});
        };
        auto fail = [&](const std::string& message) {
            progress.Failed(message);
            report("failed", message);
        };
        if (item.Refused)
            return fail(Message(item, *item.Refused));
        try {
            // Without --output the photo is its own output (a dry run
            // without one writes nowhere).
            const TJobInput job{PathFromNative(item.Input.string()), PathFromNative(item.Output.string()), {},
                                Settings, Options.Overwrite || !Options.OutputDir, {}};
            if (Options.SkipExisting && IsUpToDate(item)) {
                progress.Skipped();
                return report("skipped", "the output is up to date");
            }
            // Comes before the dry run branches off, so that a dry run meets the same refusals as
            // a real one.
            CheckJobFiles(job);
            if (Options.DryRun) {
                // The metadata is read only if the caption has fields that need it; a caption from
                // a list never does.
                caption = CaptionOf(item, !item.Caption && Text->NeedsMetadata()
                                              ? TPhotoFields::ReadFile(item.Input.string())
                                              : TPhotoFields());
                CheckPictureHeader(job.InputPath);
                std::string shown = *caption;
                // Keeps each photo on one line of output. The line break becomes two characters, a
                // backslash and an n, and p moves past both.
                for (std::size_t p = 0; (p = shown.find('\n', p)) != std::string::npos; p += 2)
                    shown.replace(p, 1, "\\n");
                std::printf("%s: %s\n", item.Name.c_str(), shown.c_str());
                progress.Done();
                return report("checked", std::nullopt);
            }
            TJobInput captioned = job;
            // The fields are known only once the job has opened the photo, so it gets a function
            // to call back. That function also stores the caption here for the report.
            if (!item.Caption && Text->NeedsMetadata())
                captioned.CaptionFromFields = [&](const TPhotoFields& fields) {
                    caption = CaptionOf(item, fields);
                    return *caption;
                };
            else
                captioned.Caption = *(caption = CaptionOf(item, TPhotoFields()));
            const TJobResult result = CaptionInFolder(captioned, item.Output.parent_path());
            for (const std::string& warning : result.Warnings)
                progress.Warn(Message(item, warning));
            std::string notes;
            if (result.BlocksNotKept)
                notes = EncodedAnewNote(*result.BlocksNotKept, job.OutputPath);
            if (!result.Dropped.empty()) {
                const std::string dropped = DroppedNote(result.Dropped, job.OutputPath);
                progress.Warn(Message(item, dropped));
                notes += (notes.empty() ? "" : "; ") + dropped;
            }
            progress.Done();
            // The notes go into the report as the reason, though the photo counts as captioned.
            report("captioned", notes.empty() ? std::nullopt : std::optional<std::string>(notes));
        } catch (const ERecordNotStored& e) {
            // The photo was written, so this counts as done with a warning and not as a failure.
            progress.Warn(e.what()); // names the file written
            progress.Done();
            report("captioned", e.what());
        } catch (const EOutputError& e) {
            // Passed on without the photo's name in front, as the message names the output
            // already.
            fail(e.what());
        } catch (const std::exception& e) {
            fail(Message(item, e.what()));
        } catch (...) {
            // An exception that left a worker thread would end the whole process, so anything else
            // is caught here as well.
            fail(Message(item, "an unexpected error"));
        }
    }
};

// One worker a core, each holding one photo, and none idle.
unsigned WorkerCount(std::size_t photos)
{
    // hardware_concurrency may give 0 when the number is not known. With 8 cores, 3 photos get 3
    // workers, and an empty list still gets 1.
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
    std::optional<TReport> report;
    // Whatever fails in here stops the run with status 2 before the first photo is touched.
    try {
        if (options.Text)
            text = TCaptionText::Parse(*options.Text);
        if (options.SettingsFrom)
            settings = ReadSavedSettings(PathFromNative(*options.SettingsFrom));
        std::error_code error;
        if (options.OutputDir && !fs::is_directory(*options.OutputDir, error))
            throw EUsageError("Output folder " + *options.OutputDir + " does not exist");
        for (const std::string& folder : options.Files)
            if ((options.CaptionsFile || options.FilesFrom) && !fs::is_directory(folder, error))
                throw EUsageError("With a list, FOLDER names a folder the list may reach; " + folder + " is none");
        items = Items(options, listErrors);
        if (options.Report)
            report.emplace(*options.Report);
    } catch (const Exception& e) {
        std::fprintf(stderr, "quillmark caption: %s\n", e.what());
        return 2;
    }
    // Laid over the saved settings only now, so that options given on the command line win.
    settings = ApplyLayoutOptions(options, settings);
    if (options.Shard)
        KeepShard(items, listErrors, *options.Shard);
    SetOutputs(items, options);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    // Bad lines of the list count in the total, because each is reported as a failure right below.
    TProgress progress(items.size() + listErrors.size(), terminal && !options.Quiet && !options.DryRun, !options.Quiet,
                       options.DryRun ? "checked" : "captioned");
    for (const std::string& error : listErrors)
        progress.Failed(error);
    const TBatch batch{options, text, settings, report ? &*report : nullptr};

    // Dry runs print in the order given; they decode nothing.
    const unsigned workers = options.DryRun ? 1 : WorkerCount(items.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to one worker only. A worker ends when it draws an index past
        // the last item.
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();)
            batch.Run(items[i], progress);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because this thread works too; with one worker no thread is made.
    for (unsigned w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    // The threads use locals of this function, so they must all have ended before it returns and
    // before the final count is taken.
    for (std::thread& t : pool)
        t.join();
    return progress.Finish() ? 1 : 0;
}

} // namespace qm
