#include "zavrin/textfile.h"
