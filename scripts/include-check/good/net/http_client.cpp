// Net includes core and net.
#include "core/base/expected.h"
#include "net/address.h"
