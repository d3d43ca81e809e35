#include "related/refresher.h"
