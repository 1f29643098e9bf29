/*
 * Finds the sound module through the path of the library that holds this very function, opens it
 * on first use, and looks up both entries on each call.
 */
#include <dlfcn.h>

#include <string>

#include "sound_module.h"

namespace pcport::sim {

// The module sits in the folder pcport beside libpcport, wherever the library was installed
// or moved to.
std::variant<SoundModule, std::string> load_sound_module() {
  // Set only by a successful load, so a later call tries again after a failure.
  static void* handle = nullptr;
  if (handle == nullptr) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&load_sound_module), &self) == 0 ||
        self.dli_fname == nullptr) {
      return std::string("cannot find where libpcport is");
    }
    std::string path = self.dli_fname;
    // "/usr/lib/libpcport.so" gives "/usr/lib/pcport/libpcport_sound.so"; without a slash, npos +
    // 1 wraps to 0 and the prefix is empty.
    path = path.substr(0, path.rfind('/') + 1) + "pcport/libpcport_sound.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::string(dlerror());
  }
  SoundModule module;
  module.to_wav = reinterpret_cast<SoundToWav>(dlsym(handle, "pcport_sound_to_wav"));
  module.to_server = reinterpret_cast<SoundToServer>(dlsym(handle, "pcport_sound_to_server"));
  if (module.to_wav == nullptr || module.to_server == nullptr) return std::string(dlerror());
  return module;
}

}  // namespace pcport::sim
