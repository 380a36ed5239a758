#pragma once
// Captioning one photo file, headless: the one step of a batch that touches
// pictures.

#include "description/Record.h"
#include "platform/Exceptions.h"

#include <QString>

#include <string>
#include <vector>

namespace qm {

struct TJobInput {
    QString InputPath;
    QString OutputPath; // may be the input itself
    std::string Caption; // UTF-8, lines separated by line feeds
    // Position, ratio, alignment, scale and margins; the original height is
    // the photo's own.
    DescriptionSettings Settings;
    bool Overwrite = false; // an existing output (the input itself too) may be replaced
};

// The picture was written with its caption, but its format keeps no
// metadata: the caption cannot be edited later.
class ERecordNotStored : public Exception {
public:
    using Exception::Exception;
};

// Captions the photo as the window's open and save do: a photo that carries
// a caption record has its bar cut first; the picture is turned upright;
// the bar is composed, the caption painted into it, and picture and record
// are written, with the photo's other metadata, in one atomic replacement
// of the output. A JPEG written as a JPEG keeps its compressed blocks where
// it can, as the window's save does. Raises an Exception whose message
// names the file; nothing is written then, except that a format without
// metadata gets its picture and ERecordNotStored. Returns what keeps the
// written caption from showing as given (CaptionWarnings), file not named.
std::vector<std::string> CaptionFile(const TJobInput& in);

// The layout stored in a file that the window saved; raises an Exception
// naming the file when it holds no caption record.
DescriptionSettings ReadSavedSettings(const QString& fileName);

} // namespace qm
