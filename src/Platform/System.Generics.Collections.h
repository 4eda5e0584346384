// Shared types of the class library's generic collections: the key-value pair and the
// ownership choices of dictionaries.
#pragma once
#include "Layer.Platform.h"

#include "System.h"

template <class K, class V>
struct TPair
{
  K Key{};
  V Value{};

  TPair() = default;
  TPair(const K& AKey, const V& AValue) : Key(AKey), Value(AValue) {}
};

enum TDictionaryOwnership : uint8_t { doOwnsKeys, doOwnsValues };
using TDictionaryOwnerships = TSet<TDictionaryOwnership, 8>;
