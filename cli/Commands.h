#pragma once

// The sub-commands of the ombrel tool. argv[0] is the sub-command's name;
// each returns the process exit status (0 done, 1 a file could not be
// played or written, 2 a usage error).

namespace ombrel::cli {

int infoCommand(int argc, char** argv);
int renderCommand(int argc, char** argv);

// The short usage text of the whole tool.
const char* usageText();

// "ombrel: SUBJECT: reason" on stderr.
void reportError(const char* subject, const char* reason);
// A usage error: the message, then the usage text, on stderr. Returns 2.
int usageError(const char* message);

} // namespace ombrel::cli
