#pragma once
// The work of qor-carve once its command line is read: for every input,
// load it through the loader registry (a file whose name no loader takes
// is decoded by its content by the standard loader), then print its
// metadata (--info), or carve it as "Apply" does, remove the objects its
// mask (--mask) marks, apply an aspect-ratio preset, or write it unchanged,
// and write the views.
//
// Inputs are independent: a failing input is reported and the others are
// still done. Errors go to Err as single lines starting "qor-carve: ".

#include <cstdio>

#include "U_CarveOptions.h"

namespace qor {

// Runs the command. Answers the exit status: esSuccess, or the status of
// the first failure (esUsage for a target beyond the limits or outputs that
// cannot be named or a mask of another size, esInput for an input or the
// mask, esObjectTooLarge for an object removal refused, esOutput for a file or folder that
// could not be written, esFailure for anything unexpected such as running
// out of memory). Out receives the JSON of --info; Err the
// errors, the progress bar (when ShowProgress) and, unless --quiet, one
// summary line per input.
int RunCarve(const TCarveOptions &Options, std::FILE *Out, std::FILE *Err, bool ShowProgress);

}  // namespace qor
