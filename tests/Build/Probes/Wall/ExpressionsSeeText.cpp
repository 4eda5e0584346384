// The expressions stand on the text layer of the foundation: its string list is in reach.
#include "VYR.Classes.StringList.h"
