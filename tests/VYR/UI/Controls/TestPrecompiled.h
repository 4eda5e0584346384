// What most test files of this folder include, compiled once for its test executable.
#pragma once
#include "VYR.UI.Controls.Base.h"
#include "TestUtils.h"
#include "TestWindow.h"
