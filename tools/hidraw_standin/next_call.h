#pragma once
// The definitions the stand-in stands in front of: the C library's (or libudev's) own, found
// once, lazily, behind the preloaded library.

#include <dlfcn.h>

template <class Function> Function NextCall(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Declares a function-local pointer `next` to the definition behind this library.
#define STANDIN_NEXT(function) static const auto next = NextCall<decltype(&function)>(#function)
