#include "WUZ.FileFormats.WMA.h"

#include <cmath>

int32_t WmaDecodeRating(int32_t AValue)
{
  return int32_t(std::nearbyint(AValue / 25.0)) + 1;
}

int32_t WmaEncodeRating(int32_t AStars)
{
  return (AStars - 1) * 25;
}
