// quillmark-meta: looks into and rewrites the metadata of picture files the
// way the editor does, for scripts and tests.

#include "inspector/Commands.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitSuccess = 0;
// The help text states these exit codes, so a change to one has to be made there too.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Help =
    "Usage: quillmark-meta COMMAND [--] FILE [PACKET | OUT]\n"
    "\n"
    "Looks into and rewrites the metadata of picture files as Quillmark does.\n"
    "\n"
    "Commands:\n"
    "  segments FILE          one line per JPEG segment before the compressed data:\n"
    "                         marker number in hex, offset, total size in bytes,\n"
    "                         and \"exif\" or \"xmp\" for a segment recognised as such\n"
    "  xmp FILE               the XMP packet text that loading FILE gives, written\n"
    "                         to standard output byte for byte (the empty packet\n"
    "                         text when FILE has no XMP); a PNG's from its XMP chunk\n"
    "  write-xmp FILE PACKET  puts the bytes of the file PACKET into FILE as its\n"
    "                         XMP packet (JPEG, Photoshop or TIFF); FILE is replaced\n"
    "                         only once the new content is complete\n"
    "  record FILE            the Quillmark description record in FILE as JSON:\n"
    "                         {\"caption\": \"...\", \"items\": [\"pos=0\", ...]}, the caption\n"
    "                         decoded, the items in bag order; a key is left out\n"
    "                         when its part is missing, {} when there is no record\n"
    "  restore CAPTIONED OUT  writes the photo of a captioned JPEG, PNG, HEIF (HEIC,\n"
    "                         AVIF) or WebP as it was before its caption to OUT, in\n"
    "                         the same format: a JPEG's compressed blocks unchanged\n"
    "                         (where they cannot be, encoded again at the file's\n"
    "                         quality, with a note), a PNG's rows at its own bit\n"
    "                         depth and colour type, a lossless WebP's losslessly,\n"
    "                         HEIF and lossy WebP encoded again as a save encodes\n"
    "                         them; its metadata without the record and the caption\n"
    "                         copies; nothing is written for a file without one\n"
    "\n"
    "Options:\n"
    "  --help                 shows this text\n"
    "  --                     ends the options: a FILE after it may begin with '-'\n"
    "\n"
    "Exit status: 0 on success, 1 when the command fails (the reason goes to\n"
    "standard error), 2 for wrong usage.\n";

// Returns the status for Run to pass on. The message goes to standard error, which keeps standard
// output free for a command's result.
int Usage(const std::string& problem)
{
    std::cerr << "quillmark-meta: " << problem << "\nTry 'quillmark-meta --help'.\n";
    return ExitUsage;
}

// The words without the first "--", which ends the options (POSIX utility
// syntax guideline 10): a file named "-x" can be given as "-- -x".
std::vector<std::string> Operands(const std::vector<std::string>& args)
{
    std::vector<std::string> operands = args;
    // Only the first one goes, wherever it stands; a later one stays an operand. "xmp -- --"
    // becomes "xmp --" and reads a file named "--".
    if (const auto end = std::find(operands.begin(), operands.end(), "--"); end != operands.end())
        operands.erase(end);
    return operands;
}

// Checks the command's name and the number of its operands before it runs anything, so wrong usage
// touches no file. Wrong usage comes back as a status, while a command's failure leaves as an
// exception for main.
int Run(const std::vector<std::string>& words)
{
    using namespace qm::inspector;
    // Tested on the first word only and before "--" is removed: "xmp --help" takes --help as a
    // file name, and "-- --help" ends as an unknown command.
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
        std::cout << Help;
        return ExitSuccess;
    }
    const std::vector<std::string> args = Operands(words);
    // Also reached when "--" is the only word.
    if (args.empty())
        return Usage("a command is needed");
    const std::string& command = args[0];
    // An unknown name gets 1 here too, which does no harm because the next test returns before the
    // count is used.
    const std::size_t operands = command == "write-xmp" || command == "restore" ? 2 : 1;
    if (command != "segments" && command != "xmp" && command != "write-xmp" && command != "record" &&
        command != "restore")
        return Usage("unknown command '" + command + "'");
    // The one added is the command itself: "write-xmp a.jpg" has two words where three are needed,
    // so it ends with status 2.
    if (args.size() != operands + 1)
        return Usage("'" + command + "' takes " +
                     (operands == 1 ? "FILE" : command == "restore" ? "CAPTIONED OUT" : "FILE PACKET"));

    // The last branch stands for "record" without testing it, relying on the list of names above.
    // A new command has to be added to that list, to the operand count and its message, and here;
    // left out here, it would run PrintRecord.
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
    // Output may still sit in the buffer, so a full disk or a closed pipe can show only on the
    // flush. Testing the stream without it could report success for output that was lost; after
    // it, the failure becomes an exception and status 1.
    std::cout.flush();
    if (!std::cout)
        throw qm::EWriteError("standard output");
    return ExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // Skips the program's name, so the command is words[0] in Run.
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        // Errors of the commands and the failed write from Run both end here as one line on
        // standard error. Uncaught, they would terminate the program without the promised status
        // 1.
        std::cerr << "quillmark-meta: " << error.what() << '\n';
        return ExitFailure;
    }
}
