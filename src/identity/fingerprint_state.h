// Process-wide texts of the machine fingerprint. Written by fingerprint
// threads, read by the account requests on the UI thread.
#pragma once

#include "shell/sync_text.h"

namespace varkoth {

struct FingerprintState {
    SyncText text;    // the query suffix, empty until the first run completes
    SyncText serial;  // chosen drive
    SyncText model;
};

}  // namespace varkoth
