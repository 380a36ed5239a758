#include "platform/ExtendedAttributes.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/xattr.h>
#include <vector>

namespace qm {

namespace {

constexpr std::string_view AclPrefix = "system.posix_acl_";

// A file system that keeps no extended attributes (or not of this kind).
bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

[[noreturn]] void Fail(const std::string& what, const std::string& name, const std::string& path, int error)
{
    throw EFileError("Cannot keep the extended attribute " + name + " of \"" + path + "\": cannot " + what + " it (" +
                     std::strerror(error) + ")");
}

// Asks for a size, then fetches; a value that grew in between is asked for
// again. Answers -1 with errno set on failure.
template <class TFetch> ssize_t FetchGrowing(std::vector<char>& buffer, TFetch fetch)
{
    for (;;) {
        const ssize_t size = fetch(nullptr, 0);
        if (size <= 0)
            return size;
        buffer.resize(static_cast<std::size_t>(size));
        const ssize_t got = fetch(buffer.data(), buffer.size());
        if (got >= 0 || errno != ERANGE)
            return got;
    }
}

// The names, or none where the file system keeps no attributes.
std::set<std::string> NamesOf(const std::string& path, int fd, const std::string& shownPath)
{
    std::vector<char> list;
    const ssize_t size = FetchGrowing(list, [&](char* buffer, std::size_t room) {
        return fd >= 0 ? ::flistxattr(fd, buffer, room) : ::listxattr(path.c_str(), buffer, room);
    });
    if (size < 0) {
        if (Unsupported(errno))
            return {};
        Fail("list", "names", shownPath, errno);
    }
    std::set<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty())
            names.insert(name);
    }
    return names;
}

std::optional<std::vector<char>> ValueOf(int fd, const std::string& name)
{
    std::vector<char> value;
    const ssize_t size = FetchGrowing(
        value, [&](char* buffer, std::size_t room) { return ::fgetxattr(fd, name.c_str(), buffer, room); });
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

} // namespace

void CopyExtendedAttributes(const std::string& original, int replacement)
{
    const std::set<std::string> wanted = NamesOf(original, -1, original);
    const std::set<std::string> present = NamesOf({}, replacement, original);
    for (const std::string& name : wanted) {
        std::vector<char> value;
        const ssize_t size = FetchGrowing(value, [&](char* buffer, std::size_t room) {
            return ::getxattr(original.c_str(), name.c_str(), buffer, room);
        });
        if (size < 0) {
            if (errno == ENODATA)
                continue; // removed since it was listed
            Fail("read", name, original, errno);
        }
        value.resize(static_cast<std::size_t>(size));
        // A label the new file was given already (a security module's, for
        // one) needs no setting, which the module may refuse.
        if (present.count(name) && ValueOf(replacement, name) == value)
            continue;
        if (::fsetxattr(replacement, name.c_str(), value.data(), value.size(), 0) != 0 && !Unsupported(errno))
            Fail("set", name, original, errno);
    }
    // An ACL the new file took from its folder's default would give others
    // access the original did not; labels a security module set are its own.
    for (const std::string& name : present)
        if (!wanted.count(name) && name.rfind(AclPrefix, 0) == 0 && ::fremovexattr(replacement, name.c_str()) != 0 &&
            errno != ENODATA && !Unsupported(errno))
            Fail("remove", name, original, errno);
}

} // namespace qm
