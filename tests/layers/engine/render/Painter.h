#include "engine/Low.h"
#include "engine/ui/Widget.h"
