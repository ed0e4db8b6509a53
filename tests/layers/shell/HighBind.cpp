#include "script/Top.h"
