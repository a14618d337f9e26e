#include "stage/DirRecords.h"

// The records are plain data; this unit keeps their layout compiled with the library.
static_assert(sizeof(DirList) == 4 + 51 * 4, "DirList is a count and 51 floats");
