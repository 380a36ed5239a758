// quillmark-meta: looks into and rewrites the metadata of picture files the
// way the editor does, for scripts and tests.

#include "inspector/Commands.h"
#include "platform/Exceptions.h"

#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Help =
    "Usage: quillmark-meta COMMAND FILE [PACKET | OUT]\n"
    "\n"
    "Looks into and rewrites the metadata of picture files as Quillmark does.\n"
    "\n"
    "Commands:\n"
    "  segments FILE          one line per JPEG segment before the compressed data:\n"
    "                         marker number in hex, offset, total size in bytes,\n"
    "                         and \"exif\" or \"xmp\" for a segment recognised as such\n"
    "  xmp FILE               the XMP packet text that loading FILE gives, written\n"
    "                         to standard output byte for byte (the empty packet\n"
    "                         text when FILE has no XMP)\n"
    "  write-xmp FILE PACKET  puts the bytes of the file PACKET into FILE as its\n"
    "                         XMP packet (JPEG, Photoshop or TIFF); FILE is replaced\n"
    "                         only once the new content is complete\n"
    "  record FILE            the Quillmark description record in FILE as JSON:\n"
    "                         {\"caption\": \"...\", \"items\": [\"pos=0\", ...]}, the caption\n"
    "                         decoded, the items in bag order; a key is left out\n"
    "                         when its part is missing, {} when there is no record\n"
    "  restore CAPTIONED OUT  writes the photo of a captioned JPEG as it was before\n"
    "                         its caption to OUT: its compressed blocks unchanged\n"
    "                         (where they cannot be, encoded again at the file's\n"
    "                         quality, with a note), its metadata without the record\n"
    "                         and the caption copies; nothing is written for a file\n"
    "                         without one\n"
    "\n"
    "Options:\n"
    "  --help                 shows this text\n"
    "\n"
    "Exit status: 0 on success, 1 when the command fails (the reason goes to\n"
    "standard error), 2 for wrong usage.\n";

int Usage(const std::string& problem)
{
    std::cerr << "quillmark-meta: " << problem << "\nTry 'quillmark-meta --help'.\n";
    return ExitUsage;
}

int Run(const std::vector<std::string>& args)
{
    using namespace qm::inspector;
    if (args.empty())
        return Usage("a command is needed");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << Help;
        return ExitSuccess;
    }
    const std::string& command = args[0];
    const std::size_t operands = command == "write-xmp" || command == "restore" ? 2 : 1;
    if (command != "segments" && command != "xmp" && command != "write-xmp" && command != "record" &&
        command != "restore")
        return Usage("unknown command '" + command + "'");
    if (args.size() != operands + 1)
        return Usage("'" + command + "' takes " +
                     (operands == 1 ? "FILE" : command == "restore" ? "CAPTIONED OUT" : "FILE PACKET"));

    if (command == "segments")
        ListSegments(args[1], std::cout);
    else if (command == "xmp")
        PrintXMP(args[1], std::cout);
    else if (command == "write-xmp")
        WriteXMP(args[1], args[2]);
    else if (command == "restore")
        RestoreOriginal(args[1], args[2], std::cerr);
    else
        PrintRecord(args[1], std::cout);
    std::cout.flush();
    if (!std::cout)
        throw qm::EWriteError("standard output");
    return ExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "quillmark-meta: " << error.what() << '\n';
        return ExitFailure;
    }
}
