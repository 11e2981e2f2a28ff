// A header of a folder below net, which net may include.
#include "platform/error.h"
#include "local_header.h"
