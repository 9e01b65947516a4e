#include "zavrin/text.h"
