// The framework and the application include net.
#include "net/http_client.h"
