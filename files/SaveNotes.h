#pragma once
// What the window and the batch say of a save, worded once for both: what
// the photo goes without in the format it is saved in, and why its coded
// picture was not kept.

#include <QString>

#include <string>
#include <vector>

namespace qm {

// The phrases of DroppedBySave as one clause: "saved as .jpg without its
// transparency (flattened onto white) and its PNG text chunks".
std::string DroppedNote(const std::vector<std::string>& dropped, const QString& fileName);

// Why a save encoded the photo anew (TSaveNotes::BlocksNotKept) as one
// clause, in the word of the saved format: "the photo was encoded anew, its
// blocks could not be kept: why" for a JPEG, its tiles for a HEIF.
std::string EncodedAnewNote(const std::string& why, const QString& fileName);

} // namespace qm
