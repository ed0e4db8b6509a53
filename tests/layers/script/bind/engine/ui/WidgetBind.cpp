#include "engine/ui/Widget.h"
#include "script/Top.h"
