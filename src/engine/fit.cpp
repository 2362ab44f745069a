#include "engine/nmds.h"
