// A header of a higher layer named through its folder is found, but its marker is not: the wall
// holds whatever path reaches the header.
#include "../../../../src/VYR/UI/VYR.UI.Resources.h"
