// The files the platform writes, each named by a setting. A start opens every one of them
// before it makes or empties any, so a start that is refused leaves each file as it was.
// A write that fails is told once, naming the file, and the program's exit status says so.
// Each is found through its folder, held open, under the rule of output_place.h: no link of
// another user in a shared folder is followed, and every file is made, opened and replaced
// inside that folder, never through a link at its name.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "output_place.h"

namespace pcport::output {

enum class Mode {
  append,   // lines are added to what the file holds (the trace)
  replace,  // emptied once the start goes ahead, then written as the run goes (the capture)
  whole,    // written at the end into a new file that replaces the old one (the report)
};

class File {
 public:
  // Opens the file that `variable` names at `path`, or says why it cannot be written
  // (cannot_open's text); a file that is not there yet is made, and removed by abandon().
  // A whole file is only checked here: its new file is made beside it at close(), unless
  // the name is a device or a pipe, which is opened here and written in place. A whole file
  // of another user is refused (root keeps its owner instead).
  static std::variant<std::unique_ptr<File>, std::string> open(std::string variable,
                                                               std::string path, Mode mode);
  ~File();  // lets go of the file without writing a whole file: owners close() or abandon()
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void commit();   // the start goes ahead: a file to replace is emptied now
  void abandon();  // the start is refused: the file is closed, and removed if open() made it

  // Both return false once a write of this file has failed; nothing more is written then.
  // A write that waits for a reader ends, failed, when the program stops (pcport::end_waits).
  bool write(const void* bytes, size_t size);
  bool flush();
  // Writes out what is left; a whole file goes into place now. False when that failed.
  bool close();

  // The reason of the failed write, as strerror() words it.
  std::string why() const;
  // What to do about the failed write: "free space on its disk or name another file", ...
  std::string advice() const;
  // A whole file written in place (a device or a pipe) rather than replaced.
  bool in_place() const { return in_place_; }
  // Tells "pcport: <message>" on stderr, the first time only, and marks the exit status.
  void tell(const std::string& message);
  bool told() const { return told_; }
  // How a message about this file begins: PCPORT_REPORT="report.txt": (the name printable).
  std::string named() const;
  // Tells that this whole file could not be written, `what` saying how, and that the old one
  // stays: PCPORT_REPORT="r": the report could not be written (...); the file there is as it was
  void tell_unwritten(const std::string& what);

  // For a whole file that another writer (the sound module) writes by name: a name that
  // reaches the file to write, a new file beside the old one or the device or pipe written in
  // place; empty (errno saying why) when none could be made.
  std::string name_for_writer();
  // Puts that writer's new file in the old one's place; false (errno saying why) when it
  // could not, and the new file is gone.
  bool put_written_in_place();

  // Holds the file itself (its inode: every name of it) until it is closed or abandoned, so no
  // other program uses it meanwhile; or says which program holds it (its pid and name, when
  // the system's lock table shows that program holding it). A file that is not there yet is
  // made empty to be held; abandon() removes it.
  std::optional<std::string> hold();
  // The held file, open for reading: what it holds now is the state to go on from.
  int held() const { return lock_; }

  const std::string& variable() const { return variable_; }
  const std::string& path() const { return path_; }  // as the setting names it, for messages

 private:
  File(std::string variable, std::string path, Mode mode);
  bool fail();          // keeps errno as the reason; returns false
  bool flush_buffer();  // writes out what write() gathered
  bool make_fresh();    // the new file of a whole file, beside the old one
  bool put_fresh_in_place();
  void drop_fresh();
  void remove_left_behind();
  void release();  // lets go of the lock hold() took, and of the file it made

  std::string variable_;
  std::string path_;
  Mode mode_;
  std::optional<Place> place_;
  int fd_ = -1;           // -1 for a whole file that is not in place
  bool created_ = false;  // open() made the file
  bool in_place_ = false;
  // Two threads may write at once, each calling one of the port libraries (as stdio's own
  // lock would have allowed).
  std::mutex writing_;
  std::string buffer_;  // written, not yet written out
  std::string whole_;   // what a whole file holds so far
  bool closed_ = false;
  int error_ = 0;  // errno of the first failed write, 0 while none failed
  bool told_ = false;
  int lock_ = -1;              // the held file
  bool made_to_hold_ = false;  // hold() made it
  std::string fresh_name_;     // a whole file's new file, while it is written
  int fresh_fd_ = -1;
};

// Whether `name` is a new file that the saving of a whole file named `whole`, in the same
// folder, makes and removes (WHOLE.PID.new).
bool is_new_file_of(std::string_view name, std::string_view whole);

// A write of some output file failed during this run (and was told).
bool any_failed();

}  // namespace pcport::output
