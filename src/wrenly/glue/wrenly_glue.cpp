#include "wrenly/glue/wrenly_glue.h"
