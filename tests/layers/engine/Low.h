#include "shell/High.h"
