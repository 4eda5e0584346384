// The WMA/ASF container: the tag held by the Header Object's content descriptions and Metadata
// Library, and the stream information of its File Properties.
#pragma once

#include "System.h"

// "WM/SharedUserRating" percentage to stars: the value divided by 25, rounded, plus 1.
// The MP4 item-list container stores ratings in the same form.
VYR_API int32_t WmaDecodeRating(int32_t AValue);
// Stars to the "WM/SharedUserRating" percentage: (stars - 1) * 25.
VYR_API int32_t WmaEncodeRating(int32_t AStars);
