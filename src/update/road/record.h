// The road's fifth stage: the version record, written only after the whole
// installation is in GAME/ and on the disk (update/install/version_record.h), then
// the version folder removed (unless it is the base folder). The folder the
// game starts from: GAME/ once the record is written, else what the
// placement names (WithoutRecord).
#pragma once

#include "update/placement/placement.h"
#include "update/road/road.h"

namespace varkoth {

StartFolder RecordVersion(Road& road, Placement& placement);

}  // namespace varkoth
