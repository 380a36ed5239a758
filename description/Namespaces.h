#pragma once
// Namespace names of the XMP vocabularies that the description record and its
// packet template use (qm::ns); they are defined with the platform, where the
// metadata engine finds the same names.

#include "platform/XmpNamespaces.h"
