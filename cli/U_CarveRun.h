#pragma once
// The work of qor-carve once its command line is read: for every input,
// load it through the loader registry, then print its metadata (--info),
// or carve it as "Apply" does, or write it unchanged, and write the views.
//
// Inputs are independent: a failing input is reported and the others are
// still done. Errors go to Err as single lines starting "qor-carve: ".

#include <cstdio>

#include "U_CarveOptions.h"

namespace qor {

// Registers the program's loaders with the process-wide registry as the
// window does: the JPEG loader first, then the standard loader, neither as
// the default. Only the first call registers.
void RegisterCarveLoaders();

// Runs the command. Answers the exit status: esSuccess, or the status of
// the first failure (esUsage for a target beyond the limits or outputs that
// cannot be named, esInput for an input, esOutput for a file or folder that
// could not be written, esFailure for anything unexpected such as running
// out of memory). Out receives the JSON of --info; Err the
// errors, the progress bar (when ShowProgress) and, unless --quiet, one
// summary line per input.
int RunCarve(const TCarveOptions &Options, std::FILE *Out, std::FILE *Err, bool ShowProgress);

}  // namespace qor
