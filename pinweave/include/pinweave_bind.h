// Run-time binding of PINWEAVE entries. The library exports its entries in upper case, so
// a name written in any case finds its entry once it is upper-cased.
#pragma once

#include <dlfcn.h>

#include <cctype>
#include <string>

// The entry `name` of the library behind `handle` (from dlopen), or nullptr when absent.
inline void* pw_find_entry(void* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return dlsym(handle, upper.c_str());
}
