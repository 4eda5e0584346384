// The expressions stand on the text layer of the foundation: file operations are above it.
#include "VYR.Utils.FileSystem.h"
