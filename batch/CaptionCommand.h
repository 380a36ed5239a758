#pragma once
// "quillmark caption ...": the batch, headless, from the program's command
// line.

namespace qm {

// True when the arguments ask for the caption command rather than the window.
bool IsCaptionCommand(int argc, char** argv);

// Runs it without a display and answers the exit status.
int RunCaptionCommand(int argc, char** argv);

} // namespace qm
