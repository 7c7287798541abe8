#include "AppDefs.h"
