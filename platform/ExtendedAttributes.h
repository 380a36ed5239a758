#pragma once
// A file's extended attributes, carried over to the file that replaces it.
// POSIX ACLs live among them (system.posix_acl_access), so a replacement that
// carries them keeps who may read and write the file as well as the labels
// and tags that other programs put there.

#include <string>

namespace qm {

// Gives the open file `replacement` the extended attributes that the file at
// `original` has: each of the original's is set with its value, and an ACL
// the replacement got on creation (from its folder's default) that the
// original lacks is removed. A file system without extended attributes has
// nothing to carry. Raises EFileError naming `original` for an attribute
// that could not be read or set; nothing is dropped silently.
void CopyExtendedAttributes(const std::string& original, int replacement);

} // namespace qm
