// Applying a delta package (delta_format.h) against a base folder, with the
// result codes of delta_applier.h. The package comes from the network, so,
// as ExtractPackage does for a 7z package, the work is done by the confined
// unpacker (varkoth-unpack --apply-delta): in its box it may read only below
// the base folder (handed over open) and write only below the output folder.
// Every file is held under a partial name until all are made and each has
// matched its listed SHA-256; then place is asked whether to put them in
// place or remove them. Any failure leaves nothing but what was there.
//
// The output folder is made (with its parents) when missing and removed
// again when nothing was placed in it. Blocks the calling thread until the
// unpacker has ended; the launcher's own memory stays flat meanwhile.
#pragma once

#include <string>

#include "archive/extract_package.h"

namespace varkoth {

// Applies the delta package at packagePath against the files below
// baseFolder and writes the results below outputFolder (the two may be the
// same folder: a file is only replaced once all are judged). options as for
// ExtractPackage; place empty: put the files in place once all check;
// secondOutputPrefix and arrival are not used. outputBytes bounds the sum of
// the listed target sizes, and so does the output folder's free space.
int ApplyDeltaPackage(const std::string& outputFolder, const std::string& baseFolder,
                      const std::string& packagePath, const ExtractOptions& options);

}  // namespace varkoth
