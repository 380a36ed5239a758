#pragma once
// The options of "quillmark caption".

#include "description/Record.h"
#include "platform/Exceptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Wrong usage: an unknown option, a missing or bad value, options that
// exclude each other. The message says which.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

// --shard K/N: the photos whose path hashes to K (1 to N) of N.
struct TShard {
    std::uint32_t Index = 1;
    std::uint32_t Count = 1;
};

struct TBatchOptions {
    std::optional<std::string> Text;         // --text
    std::optional<std::string> CaptionsFile; // --captions
    bool Strict = false;

    // The layout; what is not given comes from --settings-from, else from
    // the window's defaults.
    std::optional<EBarPosition> Position;
    std::optional<std::int32_t> Align;    // 0 left, 1 centre, 2 right
    std::optional<float> Scale;
    std::optional<float> Margins;
    std::optional<float> BarRatio;
    std::optional<std::string> SettingsFrom;

    std::optional<std::string> OutputDir;
    bool InPlace = false;
    bool Overwrite = false;
    bool Quiet = false;
    bool DryRun = false;
    bool Help = false;

    bool Recursive = false;                // -r
    std::optional<std::string> FilesFrom;  // --files-from, "-" for standard input
    bool NulSeparated = false;             // -0
    bool SkipExisting = false;
    std::optional<TShard> Shard;
    std::optional<std::string> Report;     // --report FILE.jsonl

    // Photos and folders; with a list (--captions, --files-from) only the
    // folders that the list may name photos inside.
    std::vector<std::string> Files;
};

// The arguments behind "caption". Raises EUsageError. With --help the
// other rules are not checked.
TBatchOptions ParseBatchOptions(const std::vector<std::string>& args);

// The options' layout over `base` (the window's defaults or the settings of
// --settings-from).
DescriptionSettings ApplyLayoutOptions(const TBatchOptions& options, DescriptionSettings base);

// What --help prints.
std::string_view BatchHelpText();

} // namespace qm
