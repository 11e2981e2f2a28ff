// A header of a folder below net, which net may include.
#include "local_header.h"
#include "platform/error.h"
