#include "batch/BatchOptions.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <cmath>

namespace qm {
namespace {

constexpr std::string_view kHelp = R"(Usage: quillmark caption [options] FILE...

Puts a caption bar onto each photo, as the Quillmark window does, without a
window. Every output is a Quillmark file: open it in the window to edit the
caption, or to take the bar off again. A photo that already carries a
Quillmark caption is captioned again from its original (its bar is cut first).

Caption (one of the two):
  --text TEXT           the caption, with fields filled in from each photo:
                          {filename}        the file's name
                          {title}           XMP dc:title
                          {description}     the photo's description (XMP,
                                            else Exif, else IPTC)
                          {date}            when it was taken, as 2024-05-17
                          {date:FORMAT}     the same in a strftime FORMAT
                          {camera}          Exif Make and Model
                          {exif:TagName}    an Exif tag, e.g. {exif:FNumber}
                          {xmp:prefix:name} an XMP property
                        \n is a line break, \{ and \} are braces, \\ a
                        backslash. A field the photo lacks is left empty.
  --strict              a field the photo lacks fails that photo instead
  --captions FILE.csv   a caption per photo from a CSV file (UTF-8, RFC 4180
                        quoting) with the columns file and caption; file
                        names are relative to the CSV's folder, and the
                        photos are those the list names (no FILE arguments).
                        Captions are used as they are, without fields.

Layout (the window's meanings and defaults):
  --position below|above      where the bar goes (below)
  --align left|center|right   the caption's alignment (left)
  --scale N                   text size, 1 to 200 (50)
  --margins N                 margin around the text, 1 to 30 (2)
  --bar-ratio R               bar height over photo height, 0.01 to 10 (0.2)
  --settings-from FILE        all of these from a file the window saved;
                              options given as well take precedence

Output (one of the two):
  --output DIR          write each photo into DIR, same name and format
  --in-place            replace each photo (atomically, as the window saves)
  --overwrite           replace outputs that exist (never done without it)

  --dry-run             print each photo's caption; write nothing
  --quiet               no progress bar and no summary
  --help                this text

Exit status: 0 when every photo was captioned, 1 when some failed (each is
named on standard error), 2 for wrong usage.
)";

float ParseNumber(const std::string& option, const std::string& value, float min, float max)
{
    float number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(number))
        throw EUsageError(option + " needs a number, not \"" + value + "\"");
    if (number < min || number > max) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", double(min), double(max));
        throw EUsageError(option + " must be " + range + ", not " + value);
    }
    return number;
}

std::int32_t ParseChoice(const std::string& option, const std::string& value,
                         std::initializer_list<std::string_view> choices)
{
    std::int32_t index = 0;
    std::string known;
    for (const std::string_view choice : choices) {
        if (value == choice)
            return index;
        known += (index++ ? ", " : "") + std::string(choice);
    }
    throw EUsageError(option + " must be one of " + known + ", not \"" + value + "\"");
}

} // namespace

std::string_view BatchHelpText()
{
    return kHelp;
}

TBatchOptions ParseBatchOptions(const std::vector<std::string>& args)
{
    TBatchOptions o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o.Files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.erase(eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *std::exchange(inlineValue, std::nullopt);
            if (i + 1 >= args.size())
                throw EUsageError(arg + " needs a value");
            return args[++i];
        };
        auto flag = [&](bool& f) {
            if (inlineValue)
                throw EUsageError(arg + " takes no value");
            f = true;
        };
        if (arg == "--text")
            o.Text = value();
        else if (arg == "--captions")
            o.CaptionsFile = value();
        else if (arg == "--strict")
            flag(o.Strict);
        else if (arg == "--position")
            o.Position = ParseChoice(arg, value(), {"below", "above"});
        else if (arg == "--align")
            o.Align = ParseChoice(arg, value(), {"left", "center", "right"});
        else if (arg == "--scale")
            o.Scale = ParseNumber(arg, value(), kMinScale, kMaxScale);
        else if (arg == "--margins")
            o.Margins = ParseNumber(arg, value(), kMinMargins, kMaxMargins);
        else if (arg == "--bar-ratio")
            o.BarRatio = ParseNumber(arg, value(), kMinBarRatio, kMaxBarRatio);
        else if (arg == "--settings-from")
            o.SettingsFrom = value();
        else if (arg == "--output")
            o.OutputDir = value();
        else if (arg == "--in-place")
            flag(o.InPlace);
        else if (arg == "--overwrite")
            flag(o.Overwrite);
        else if (arg == "--quiet")
            flag(o.Quiet);
        else if (arg == "--dry-run")
            flag(o.DryRun);
        else if (arg == "--help" || arg == "-h")
            flag(o.Help);
        else
            throw EUsageError("Unknown option " + arg);
    }
    if (o.Help)
        return o;
    if (o.Text.has_value() == o.CaptionsFile.has_value())
        throw EUsageError("Give the caption with either --text or --captions");
    if (o.CaptionsFile && !o.Files.empty())
        throw EUsageError("With --captions the photos are those the list names; give no FILE");
    if (o.Text && o.Files.empty())
        throw EUsageError("No photo given");
    if (o.OutputDir && o.InPlace)
        throw EUsageError("Give either --output or --in-place, not both");
    if (!o.OutputDir && !o.InPlace && !o.DryRun)
        throw EUsageError("Say where the captioned photos go: --output DIR or --in-place");
    return o;
}

DescriptionSettings ApplyLayoutOptions(const TBatchOptions& options, DescriptionSettings base)
{
    if (options.Position)
        base.BarPosition = *options.Position;
    if (options.Align)
        base.TextAlign = *options.Align;
    if (options.Scale)
        base.TextScale = *options.Scale;
    if (options.Margins)
        base.Margins = *options.Margins;
    if (options.BarRatio)
        base.BarRatio = *options.BarRatio;
    return base;
}

} // namespace qm
