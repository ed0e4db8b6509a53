#include "engine/Low.h"
#include "engine/render/Painter.h"
