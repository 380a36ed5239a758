#pragma once
// Which photos a run captions: files and folders given on the command line,
// the lines of a list (--files-from, --captions). Names are bytes as the
// file system holds them; nothing here asks whether they are UTF-8.

#include "platform/Exceptions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A list that cannot be used: it cannot be read, or a line names a photo
// outside the folders the list may reach. The message names the list and
// every such line.
class EPhotoListError : public Exception {
public:
    using Exception::Exception;
};

struct TPhotoSource {
    std::filesystem::path Input; // as opened
    // Its place below the output folder: a file's name, a folder's photo's
    // path below the folder given, a listed photo's path below the folder
    // it lies in.
    std::filesystem::path Below;
    // The photo as the run names it in messages, reports and shards: the
    // argument, the folder's argument with the photo's path below it, the
    // list's line.
    std::string Name;
    int Line = 0; // of the list; 0 for what the command line gave
};

// Whether the file's name is that of a format the program opens.
bool IsPhotoName(const std::filesystem::path& path);

// The files as given and the photos of the folders given, in name order
// within each folder. Hidden entries and the folder `skip` (the output
// folder) are left out; `recursive` descends into folders below folders,
// but not through symbolic links to folders. A folder that cannot be read
// raises EPhotoListError.
std::vector<TPhotoSource> PhotosOfArguments(const std::vector<std::string>& arguments, bool recursive,
                                            const std::optional<std::filesystem::path>& skip);

// A list's lines with their numbers, empty ones left out.
struct TListLine {
    int Line = 0;
    std::string Text;
};
// --files-from's list: one name a line (a carriage return before the line
// feed is not part of it), or each ended by a zero byte.
std::vector<TListLine> SplitFileList(std::string_view text, bool nulSeparated);
// The file, or standard input for "-". Raises EPhotoListError naming it.
std::string ReadFileList(const std::string& list);

// Where a list's names lead: relative names are taken from the list's
// folder (the current one for standard input), and a name must lead inside
// that folder or inside one of the `folders` given with the list.
class TListPlaces {
public:
    TListPlaces(const std::string& list, const std::vector<std::string>& folders);
    // The photo of one line; nothing for a line that leads elsewhere.
    std::optional<TPhotoSource> Resolve(const TListLine& line) const;

private:
    std::filesystem::path FBase;
    std::vector<std::filesystem::path> FRoots;
};

// The photos of the list's lines; every line that leads elsewhere is named
// in one EPhotoListError.
std::vector<TPhotoSource> PhotosOfList(const std::string& list, const std::vector<TListLine>& lines,
                                       const std::vector<std::string>& folders);

// The stable hash --shard shares photos out by: 64-bit FNV-1a of the name's
// bytes, the same on every machine and in every run.
std::uint64_t ShardHash(std::string_view name);

} // namespace qm
