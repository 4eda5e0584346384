// Headers that almost every module of the library includes; compiled once per target.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
