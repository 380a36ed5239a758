#pragma once
// Captioning one photo file, headless: the one step of a batch that touches
// pictures.

#include "description/Record.h"
#include "platform/Exceptions.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class TPhotoFields;

struct TJobInput {
    QString InputPath;
    QString OutputPath; // may be the input itself
    std::string Caption; // UTF-8, lines separated by line feeds
    // Position, ratio, alignment, scale and margins; the original height is
    // the photo's own.
    DescriptionSettings Settings;
    bool Overwrite = false; // an existing output (the input itself too) may be replaced
    // When set, makes the caption (as Caption) from the photo's fields, read
    // from the metadata of the open in place of Caption.
    std::function<std::string(const TPhotoFields&)> CaptionFromFields;
};

// The picture was written with its caption, but its format keeps no
// metadata: the caption cannot be edited later.
class ERecordNotStored : public Exception {
public:
    using Exception::Exception;
};

// The output cannot be written; the message names the output, as the run
// names it.
class EOutputError : public Exception {
public:
    using Exception::Exception;
};

// What a job checks before it reads the photo: the input is a regular
// file, and the output does not exist (a symbolic link to nowhere is an
// output that exists) unless it may be replaced. Raises an Exception naming
// the file.
void CheckJobFiles(const TJobInput& in);

// What can be told of the picture without decoding it: that it is in a
// format the program opens and within the size it opens. Raises an
// Exception naming the file.
void CheckPictureHeader(const QString& inputPath);

// What a captioned photo tells, file not named.
struct TJobResult {
    // What keeps the written caption from showing as given (CaptionWarnings).
    std::vector<std::string> Warnings;
    // Why a JPEG's blocks were not kept and its photo was encoded anew.
    std::optional<std::string> BlocksNotKept;
    // What the photo had that the output's format left out (DroppedBySave).
    std::vector<std::string> Dropped;
};

// Captions the photo through the caption document, as the window's open and
// save do: the file is read once, a photo that carries a caption record has
// its bar cut first, the picture is turned upright, the bar is composed, the
// caption painted into it, and picture and record are written, with the
// photo's other metadata, in one atomic replacement of the output. A JPEG
// written as a JPEG keeps its compressed blocks where it can and is then
// never decoded whole. Raises an Exception whose message names the file
// (EOutputError the output, when it cannot be written); nothing is written
// then, except that a format without metadata gets its picture and
// ERecordNotStored.
TJobResult CaptionFile(const TJobInput& in);

// The layout stored in a file that the window saved; raises an Exception
// naming the file when it holds no caption record.
DescriptionSettings ReadSavedSettings(const QString& fileName);

} // namespace qm
