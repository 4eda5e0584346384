// What most test files of this folder include, compiled once for its test executable.
#pragma once
#include "VYR.UI.Controls.TreeList.Types.h"
#include "TestUtils.h"
