/*
 * Gathers the photos of a run as TPhotoSource records, from command-line paths or from a list.
 * PhotosOfArguments descends into folders with Walk; for a list, ReadFileList yields the text,
 * SplitFileList its numbered lines and PhotosOfList the records, by way of TListPlaces. Unreadable
 * folders or lists and names that leave the permitted roots are raised as EPhotoListError.
 * ShardHash stands apart and needs only a name.
 */
#include "batch/PhotoSources.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <iterator>

namespace qm {
namespace fs = std::filesystem;
namespace {

// The window's formats, and the longer name of JPEG's.
constexpr std::array<std::string_view, 11> kPhotoExtensions = {".jpg",  ".jpeg", ".png", ".bmp", ".heic", ".heif",
                                                                ".hif",  ".avif", ".webp", ".tif", ".tiff"};

// A list with more than this is no list of photos.
constexpr std::size_t kMaxListSize = std::size_t(1) << 30;

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool IsHidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Compares what the paths lead to, not their spelling, so out and ./out match. An error, such as
// an output folder that does not exist yet, counts as a different folder.
bool IsSameFolder(const fs::path& a, const std::optional<fs::path>& b)
{
    std::error_code error;
    return b && fs::equivalent(a, *b, error);
}

// Recursion lengthens below while shownFolder stays the argument: for trip, the file
// trip/day1/a.jpg gets Below day1/a.jpg and Name trip/day1/a.jpg. Entries are collected and sorted
// first because a directory iterator promises no order.
void Walk(const fs::path& folder, const fs::path& below, const std::string& shownFolder, bool recursive,
          const std::optional<fs::path>& skip, std::vector<TPhotoSource>& photos)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error)
        throw EPhotoListError("Cannot read folder " + shownFolder + ": " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = entry.path().filename();
        if (IsHidden(name))
            continue;
        std::error_code statusError;
        // An entry whose status fails, such as a dangling link, is neither folder nor regular file
        // and drops out silently.
        const fs::file_status status = entry.status(statusError); // through symbolic links
        const fs::path place = below / name;
        const std::string shown = (fs::path(shownFolder) / place).string();
        if (fs::is_directory(status)) {
            // A link to a folder higher up could send the walk round in circles, so links to
            // folders are not entered.
            if (recursive && !entry.is_symlink(statusError) && !IsSameFolder(entry.path(), skip))
                Walk(entry.path(), place, shownFolder, recursive, skip, photos);
        } else if (fs::is_regular_file(status) && IsPhotoName(name)) {
            photos.push_back({entry.path(), place, shown, 0});
        }
    }
}

// Whether `path` lies below `root`, both absolute and without "." and "..".
bool IsBelow(const fs::path& path, const fs::path& root)
{
    // Parts are compared, not characters: /a/bc/x.jpg begins with the text /a/b, but bc differs
    // from b. The root itself is not below itself, hence the final check for a part left over.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end())
            break; // the empty last part of a root that ends in a slash
        if (p == path.end() || *p != *r)
            return false;
    }
    return p != path.end() && !p->empty();
}

} // namespace

bool IsPhotoName(const fs::path& path)
{
    const std::string extension = Lower(path.extension().string());
    return std::find(kPhotoExtensions.begin(), kPhotoExtensions.end(), extension) != kPhotoExtensions.end();
}

std::vector<TPhotoSource> PhotosOfArguments(const std::vector<std::string>& arguments, bool recursive,
                                            const std::optional<fs::path>& skip)
{
    std::vector<TPhotoSource> photos;
    for (const std::string& argument : arguments) {
        const fs::path path(argument);
        std::error_code error;
        // Anything that is not a folder, even a missing file or an unknown extension, is kept as
        // given.
        if (fs::is_directory(path, error))
            Walk(path, {}, argument, recursive, skip, photos);
        else
            photos.push_back({path, path.filename(), argument, 0});
    }
    return photos;
}

// Empty entries are counted though left out, so numbers match the list as an editor shows it:
// a.jpg, an empty line and b.jpg give 1 and 3. A final terminator adds no entry, and a last line
// without one is still taken.
std::vector<TListLine> SplitFileList(std::string_view text, bool nulSeparated)
{
    const char end = nulSeparated ? '\0' : '\n';
    std::vector<TListLine> lines;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string_view::npos)
            stop = text.size();
        std::string_view line = text.substr(at, stop - at);
        at = stop + 1;
        ++number;
        if (!nulSeparated && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back({number, std::string(line)});
    }
    return lines;
}

std::string ReadFileList(const std::string& list)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
        file.open(fs::path(list), std::ios::binary);
        if (!file)
            throw EPhotoListError("Cannot read list " + list + ": no such file or no permission");
        in = &file;
    }
    std::string text;
    char buffer[1 << 16];
    // The last, short read fails yet leaves bytes in the buffer, which gcount reveals. Checking
    // the size after each chunk stops endless input soon after the limit.
    while (in->read(buffer, sizeof buffer) || in->gcount() > 0) {
        text.append(buffer, std::size_t(in->gcount()));
        if (text.size() > kMaxListSize)
            throw EPhotoListError("List " + list + " is larger than a list of photos can be");
    }
    if (in->bad())
        throw EPhotoListError("Cannot read list " + list);
    return text;
}

TListPlaces::TListPlaces(const std::string& list, const std::vector<std::string>& folders)
{
    const fs::path current = fs::current_path();
    FBase = list == "-" ? current : (current / fs::path(list)).lexically_normal().parent_path();
    // The base goes first, so it wins in Resolve when a photo lies below several roots.
    FRoots.push_back(FBase);
    for (const std::string& folder : folders)
        FRoots.push_back((current / fs::path(folder)).lexically_normal());
}

std::optional<TPhotoSource> TListPlaces::Resolve(const TListLine& line) const
{
    // Normalising first folds .. away: from /a/lists, sub/../../x.jpg becomes /a/x.jpg, which is
    // not below /a/lists.
    const fs::path input = (FBase / fs::path(line.Text)).lexically_normal();
    for (const fs::path& root : FRoots)
        if (IsBelow(input, root))
            return TPhotoSource{input, input.lexically_relative(root), line.Text, line.Line};
    return std::nullopt;
}

std::vector<TPhotoSource> PhotosOfList(const std::string& list, const std::vector<TListLine>& lines,
                                       const std::vector<std::string>& folders)
{
    const TListPlaces places(list, folders);
    std::vector<TPhotoSource> photos;
    std::string refused;
    for (const TListLine& line : lines) {
        if (std::optional<TPhotoSource> photo = places.Resolve(line))
            photos.push_back(std::move(*photo));
        else
            refused += "\n  line " + std::to_string(line.Line) + ": " + line.Text;
    }
    if (!refused.empty())
        throw EPhotoListError("List " + list + " names photos outside its folder" +
                              (folders.empty() ? "" : " and the folders given with it") +
                              "; nothing was written:" + refused);
    return photos;
}

std::uint64_t ShardHash(std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        // Without the cast, a platform with signed char would extend the sign of bytes from 0x80
        // up and hash the same name differently. Swapping the xor and the multiplication would
        // change the results too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace qm
