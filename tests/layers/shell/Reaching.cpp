#include "script/Top.h"
#include "shell/High.h"
