#include "board_sound.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pcport::sim {

std::unique_ptr<BoardSound> BoardSound::open(const SimSettings& settings, BoardFiles& files) {
  // Files opened elsewhere than open_board_files() (a test's) have no module: not heard.
  if (!heard(settings) || files.sound_module.to_wav == nullptr) return nullptr;
  if (settings.audio == Audio::play) {
    return std::unique_ptr<BoardSound>(new BoardSound(
        std::unique_ptr<Sound>(files.sound_module.to_server()), nullptr, {}, settings.buffer));
  }
  // The module writes the file, by a name that reaches the file the platform made for it.
  std::unique_ptr<output::File> file = std::move(files.sound);
  std::string writing = file->name_for_writer();
  std::unique_ptr<Sound> sound(files.sound_module.to_wav(writing.c_str()));
  return std::unique_ptr<BoardSound>(
      new BoardSound(std::move(sound), std::move(file), std::move(writing), settings.buffer));
}

BoardSound::BoardSound(std::unique_ptr<Sound> sound, std::unique_ptr<output::File> file,
                       std::string writing, size_t buffer)
    : sound_(std::move(sound)),
      file_(std::move(file)),
      writing_(std::move(writing)),
      ring_(buffer) {}

void BoardSound::played(uint64_t n, Level level) {
  while (n > 0) {
    const size_t run = std::min<size_t>(n, ring_.size() - head_);
    sound_->hear(ring_.data() + head_, run, level);
    forget(run);
    n -= run;
  }
}

void BoardSound::finish(bool cut) {
  errno = 0;
  const bool written = sound_->finish(cut);
  sound_.reset();
  if (!file_) return;
  // The reason is what the failed system call left: a full disk, a reader gone.
  const std::string why = std::strerror(errno != 0 ? errno : EIO);
  if (file_->in_place()) {
    if (!written) file_->tell(file_->named() + "the sound is incomplete (" + why + ")");
    return;
  }
  if (written && file_->put_written_in_place()) return;
  const std::string reason = written ? std::strerror(errno) : why;
  file_->abandon();
  file_->tell_unwritten("the sound file could not be written (" + reason + ")");
}

}  // namespace pcport::sim
