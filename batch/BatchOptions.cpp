/*
 * Turns the words of a command line into a TBatchOptions, or raises EUsageError with a message for
 * the user. ParseBatchOptions walks the arguments once, handing numbers, choices and shards to
 * small parsers that check each value as it is read. Rules about which options go together are
 * checked after the walk, so the order of the options does not matter to them. Layout options that
 * were not given stay empty, and ApplyLayoutOptions later lays the given ones over a base of
 * settings. The help text is kept here too, next to the parser it describes.
 */
#include "batch/BatchOptions.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <cmath>

namespace qm {
namespace {

// A raw string, so line breaks, indents and backslashes print just as they stand. The ranges in it
// are typed by hand, while the parser takes its bounds from kTextScaleRange, kMarginsRange and
// kBarRatioRange; a change on one side needs the same change on the other.
constexpr std::string_view kHelp = R"(Usage: quillmark caption [options] FILE|FOLDER...
       quillmark caption [options] --files-from LIST [FOLDER...]
       quillmark caption [options] --captions FILE.csv [FOLDER...]

Puts a caption bar onto each photo, as the Quillmark window does, without a
window. Every output is a Quillmark file: open it in the window to edit the
caption, or to take the bar off again. A photo that already carries a
Quillmark caption is captioned again from its original (its bar is cut first).

Photos:
  FILE|FOLDER           a photo, or a folder whose photos (.jpg, .jpeg, .png,
                        .bmp, .heic, .heif, .hif, .avif, .webp, .tif,
                        .tiff) are
                        captioned; hidden files and the output folder are
                        left out
  -r, --recursive       descend into the folders' folders as well
  --files-from LIST     the photos named in LIST, one a line ("-" reads
                        standard input); names are relative to the list's
                        folder (standard input's: the current folder)
  -0, --null            the names in LIST end with a zero byte, as find
                        -print0 writes them
                        A list (this one or --captions) names photos inside
                        its own folder or inside the FOLDERs given with it;
                        a line that reaches elsewhere is refused with its
                        number and nothing is written.

Caption (one of the two):
  --text TEXT           the caption, with fields filled in from each photo:
                          {filename}        the file's name
                          {title}           XMP dc:title
                          {description}     the photo's description (XMP,
                                            else Exif, else IPTC)
                          {date}            when it was taken, as 2024-05-17
                          {date:FORMAT}     the same in a strftime FORMAT,
                                            month and day names in LC_TIME's
                                            language
                          {camera}          Exif Make and Model
                          {lens}            the lens's make and model
                          {exposure}        the exposure time, as 1/80 s
                          {fnumber}         the aperture, as f/5.6
                          {focal}           the focal length, as 24 mm (35 mm:
                                            36 mm)
                          {iso}             the ISO speed
                          {gps}             where, as 43°28′2.8″N 11°53′10.1″E
                          {city} {country}  XMP photoshop:City/Country or
                                            Iptc4xmpCore, else IPTC
                          {exif:TagName}    an Exif tag as exiftool shows it,
                                            e.g. {exif:ExposureTime} 1/80
                          {exif:TagName#}   the same as a plain number
                          {xmp:prefix:name} an XMP property
                        \n is a line break, \{ and \} are braces, \\ a
                        backslash. A field the photo lacks is left empty.
  --strict              a field the photo lacks fails that photo instead
  --captions FILE.csv   a caption per photo from a CSV file (UTF-8, RFC 4180
                        quoting) with the columns file and caption; file
                        names are relative to the CSV's folder, and the
                        photos are those the list names. Captions are used
                        as they are, without fields.

Layout (the window's meanings and defaults):
  --position below|above      where the bar goes (below)
  --align left|center|right   the caption's alignment (left)
  --scale N                   text size, 1 to 200 (50)
  --margins N                 margin around the text, 1 to 30 (2)
  --bar-ratio R               bar height over photo height, 0.01 to 10 (0.2)
  --settings-from FILE        all of these from a file the window saved;
                              options given as well take precedence

Output (one of the two):
  --output DIR          write each photo into DIR, same name and format; a
                        folder's photos keep their place below it
  --in-place            replace each photo (atomically, as the window saves)
  --overwrite           replace outputs that exist (never done without it)
  --skip-existing       leave each output that exists and is not older than
                        its photo (a run that stopped, run again)

Many processes or machines:
  --shard K/N           only the photos whose name hashes to K of N (1 to N);
                        N runs with K = 1..N share the photos out, each once
  --report FILE.jsonl   add a JSON line for each photo as it finishes: path,
                        output, status (captioned, skipped, failed, checked),
                        reason, caption, milliseconds

  --dry-run             print each photo's caption and check what a run
                        would do; write nothing
  --quiet               no progress bar and no summary
  --help                this text

Exit status: 0 when every photo was captioned (or skipped), 1 when some
failed (each is named on standard error), 2 for wrong usage.
)";

// Reads the whole of value as a float within min and max, both bounds included. The option's name
// is passed along only for the messages.
float ParseNumber(const std::string& option, const std::string& value, float min, float max)
{
    float number = 0;
    const char* end = value.data() + value.size();
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It also takes no
    // leading blank or plus sign, and so "+5" is refused.
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    // from_chars stops at the first character it cannot use, so ptr has to be at the end: "50px"
    // would otherwise pass as 50. It also reads "inf" and "nan", which isfinite turns away; a nan
    // would slip through the range check below, since both comparisons with it are false.
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(number))
        throw EUsageError(option + " needs a number, not \"" + value + "\"");
    if (number < min || number > max) {
        char range[64];
        // %g rounds to six significant digits, so a float bound such as 0.01 prints as 0.01 and
        // not as the longer number its conversion to double gives.
        std::snprintf(range, sizeof range, "%g to %g", double(min), double(max));
        throw EUsageError(option + " must be " + range + ", not " + value);
    }
    return number;
}

// Gives the place of value among the choices, counted from 0, so callers depend on the order they
// list them in: "center" in left, center, right gives 1. The comparison is exact, capitals
// included.
std::int32_t ParseChoice(const std::string& option, const std::string& value,
                         std::initializer_list<std::string_view> choices)
{
    std::int32_t index = 0;
    std::string known;
    for (const std::string_view choice : choices) {
        if (value == choice)
            return index;
        // The names passed over are collected for the message. The index goes up here as well, and
        // its old value decides on the comma: none before the first name.
        known += (index++ ? ", " : "") + std::string(choice);
    }
    throw EUsageError(option + " must be one of " + known + ", not \"" + value + "\"");
}

// "K/N" with 1 <= K <= N.
TShard ParseShard(const std::string& option, const std::string& value)
{
    // For "2/8" the first from_chars reads 2 and stops at the slash, the second reads 8 and has to
    // end where the value ends. "0/4", "5/4" and "2/8x" are all refused.
    TShard shard;
    const char* end = value.data() + value.size();
    const auto [slash, e1] = std::from_chars(value.data(), end, shard.Index);
    // The test against end comes before the slash is read: for a bare "2" the pointer is already
    // at the end and must not be followed.
    bool ok = e1 == std::errc() && slash != end && *slash == '/';
    if (ok) {
        const auto [last, e2] = std::from_chars(slash + 1, end, shard.Count);
        // The run takes the hash modulo Count and compares it with Index - 1, so neither may be 0.
        ok = e2 == std::errc() && last == end && shard.Count >= 1 && shard.Index >= 1 && shard.Index <= shard.Count;
    }
    if (!ok)
        throw EUsageError(option + " needs K/N with K from 1 to N, not \"" + value + "\"");
    return shard;
}

} // namespace

// The view points at a constant that lives as long as the program, so callers may keep it.
std::string_view BatchHelpText()
{
    return kHelp;
}

// Words that are not options collect in Files in the order given. An option with a value that is
// given twice keeps the last one.
TBatchOptions ParseBatchOptions(const std::vector<std::string>& args)
{
    TBatchOptions o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" and an empty word count as files here, being shorter than two characters.
        // After "--" everything does, which lets a photo's name begin with a dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o.Files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Only long options are split, and at the first equals sign: "--text=a=b" becomes "--text"
        // with the value "a=b". A short "-r=1" stays whole and ends as an unknown option.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.erase(eq);
        }
        // Takes the value behind the equals sign if there is one, else the next argument, moving i
        // on so that the loop does not read it again. The next argument is taken even when it
        // starts with a dash, which "--files-from -" needs.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *std::exchange(inlineValue, std::nullopt);
            if (i + 1 >= args.size())
                throw EUsageError(arg + " needs a value");
            return args[++i];
        };
        // Refuses "--strict=no", which would otherwise switch the option on.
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
            o.Position = ParseChoice(arg, value(), {"below", "above"}) == 1 ? EBarPosition::Above : EBarPosition::Below;
        else if (arg == "--align")
            o.Align = ParseChoice(arg, value(), {"left", "center", "right"});
        else if (arg == "--scale")
            o.Scale = ParseNumber(arg, value(), kTextScaleRange.Min, kTextScaleRange.Max);
        else if (arg == "--margins")
            o.Margins = ParseNumber(arg, value(), kMarginsRange.Min, kMarginsRange.Max);
        else if (arg == "--bar-ratio")
            o.BarRatio = ParseNumber(arg, value(), kBarRatioRange.Min, kBarRatioRange.Max);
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
        else if (arg == "--recursive" || arg == "-r")
            flag(o.Recursive);
        else if (arg == "--files-from")
            o.FilesFrom = value();
        else if (arg == "--null" || arg == "-0")
            flag(o.NulSeparated);
        else if (arg == "--skip-existing")
            flag(o.SkipExisting);
        else if (arg == "--shard")
            o.Shard = ParseShard(arg, value());
        else if (arg == "--report")
            o.Report = value();
        else if (arg == "--help" || arg == "-h")
            flag(o.Help);
        else
            throw EUsageError("Unknown option " + arg);
    }
    // Comes after the loop, so an unknown option or a bad value is still an error next to --help;
    // only the rules on combinations below are passed over.
    if (o.Help)
        return o;
    // Equal means both given or neither, and both are wrong. From here on exactly one of them is
    // set, which the run relies on when it expands Text for photos without a caption from a list.
    if (o.Text.has_value() == o.CaptionsFile.has_value())
        throw EUsageError("Give the caption with either --text or --captions");
    if (o.CaptionsFile && o.FilesFrom)
        throw EUsageError("Give the photos with either --captions or --files-from, not both");
    if (o.NulSeparated && !o.FilesFrom)
        throw EUsageError("-0 is about the names of --files-from; give that too");
    // With --captions the list itself names the photos, so no file is needed.
    if (o.Text && !o.FilesFrom && o.Files.empty())
        throw EUsageError("No photo given");
    if (o.OutputDir && o.InPlace)
        throw EUsageError("Give either --output or --in-place, not both");
    // A dry run writes nothing and may go without a destination.
    if (!o.OutputDir && !o.InPlace && !o.DryRun)
        throw EUsageError("Say where the captioned photos go: --output DIR or --in-place");
    // In place, the check for a finished output would compare a photo's time with itself and skip
    // every photo.
    if (o.SkipExisting && o.InPlace)
        throw EUsageError("--skip-existing needs --output: in place, every photo is its own output");
    return o;
}

// An empty option leaves the base's value alone, so a value that was given counts even when it
// equals the default. The base is a copy, and the caller's settings change only if it assigns the
// result.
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
