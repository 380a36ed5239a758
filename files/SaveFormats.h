#pragma once
// The formats a caption document is saved in, what each of them keeps, and
// what a given photo would lose in one: the window asks before such a save
// and the batch reports it.

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace qm {

struct TCaptionDocument;

// Raises EPictureFileError, naming the formats that can be saved, for a
// name whose extension no save writes.
void CheckSaveFormat(const QString& fileName);

// Whether a save under this name writes TIFF (.tif, .tiff).
bool IsTiffName(const QString& fileName);

// Whether a save under this name keeps a photo's transparency and its 16
// bits per sample (and writes a grey photo grey).
bool KeepsSamples(const QString& fileName);

// Whether a save under this name keeps a photo's transparency: those that
// keep its samples, and HEIF, AVIF and WebP.
bool KeepsTransparency(const QString& fileName);

// The bits a sample that a save under this name keeps of a photo with more
// than 8: 16 in PNG and TIFF, 10 in HEIC and HEIF, 8 in the others.
int KeptSampleBits(const QString& fileName);

// What a save of the document under this name leaves out of what the photo
// has, one short phrase each ("its transparency", "its IPTC data"), in the
// order the photo holds them; empty when it keeps all of it. The caption
// record itself is not among them (CanHoldRecord tells), nor anything of
// the built-in start picture. Reads the source's bytes as opened; what
// cannot be read there counts as not there.
std::vector<std::string> DroppedBySave(const TCaptionDocument& document, const QString& fileName);

} // namespace qm
