// Stands in front of libjpeg's own header in the Windows build.
//
// JUCE includes <jpeglib.h> inside a namespace of its own and then uses that
// namespace's `boolean`. On Windows libjpeg leaves `boolean` to rpcndr.h when
// that was read first (through windows.h, as JUCE always does), so the type
// is global and the namespace has none: name the global one there, the same
// unsigned char the library was built with.
#pragma once
#pragma GCC system_header

#include_next <jpeglib.h>

#ifdef __RPCNDR_H__
using ::boolean;
#endif
