// What the board plays, heard. The decoding and the sound outputs live in a module of their
// own, libpcport_sound.so, loaded only when a setting asks for sound, so a program that
// streams without it loads neither libmpg123 nor PulseAudio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "chip.h"
#include "pcport/settings.h"

namespace pcport::sim {

// The bytes that leave the board's input buffer, decoded on a thread of their own at the
// level the chip's registers set, and sent to one output.
class Sound {
 public:
  virtual ~Sound() = default;
  // Bytes that played at `level`, in stream order; the board's thread only hands them over,
  // a few at a time.
  virtual void hear(const uint8_t* bytes, size_t count, Level level) = 0;
  // Hands on what was heard without waiting for more: the board's buffer has played empty.
  virtual void pass_on() = 0;
  // Decodes and writes out everything handed over; false when the output failed. With `cut`
  // the program ends at once, and what the sound server holds and has not played is dropped.
  virtual bool finish(bool cut) = 0;
};

// The module's entries.
extern "C" {
// A WAV file written at `path`.
using SoundToWav = Sound* (*)(const char* path);
// The sound server; tells on stderr whether one answered.
using SoundToServer = Sound* (*)();
}

// The module's entries, or why it cannot be loaded.
struct SoundModule {
  SoundToWav to_wav = nullptr;
  SoundToServer to_server = nullptr;
};
std::variant<SoundModule, std::string> load_sound_module();

}  // namespace pcport::sim
