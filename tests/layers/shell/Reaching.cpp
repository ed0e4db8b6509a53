#include "shell/High.h"
#include "script/Top.h"
