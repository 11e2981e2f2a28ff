// A file of the net folder that includes one from the sync folder above it.
#include "core/crypto/digest.h"
#include "core/sync/origins.h"
