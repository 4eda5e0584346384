// A header reached through a folder name: the include check must refuse it.
#include "../Wall/Climbing.cpp"
