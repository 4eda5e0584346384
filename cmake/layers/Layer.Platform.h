// The marker of layer Platform, which stands on the C++ library and Windows: its headers include it.
