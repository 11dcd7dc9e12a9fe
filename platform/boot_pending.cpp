// Parts of the machine not yet built start as nothing.
#include "platform/boot.h"

