// Composite controls that do not use the tree list stand on the controls directly: the tree list is
// out of their reach.
#include "VYR.UI.Controls.TreeList.h"
