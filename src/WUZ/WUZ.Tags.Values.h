// Module WUZ.Tags, its multi-value routines: several values of one field live in one text joined
// with ";". The field maps and the mapped readers and writers are in WUZ.Tags.h, a layer above.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"

#include <functional>

// ---------------------------------------------------------------------------------------------
// Multi-value fields

using TWUZTagsEnumValueProc = std::function<void(const String& AValue)>;

// The value added to the ";"-joined text unless it is one of its items already (case counts).
VYR_API String TagsAppendValue(const String& AText, const String& AValue);
// A text whose values a format separates with ASeparator in the ";" form: parts trimmed of
// spaces, empty parts dropped. A text without the separator comes back unchanged.
VYR_API String TagsDecodeValues(const String& AText, Char ASeparator);
// With ASplit: calls AProc (when given) for every trimmed, non-empty ";" part; without: once for
// the whole text unless it is empty. Answers the number of calls.
VYR_API int32_t TagsEnumValues(const String& AText, bool ASplit, const TWUZTagsEnumValueProc& AProc);
// The text before the first ";", untrimmed.
VYR_API String TagsGetFirstValue(const String& AText);
