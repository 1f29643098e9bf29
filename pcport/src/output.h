// The files the platform writes, each named by a setting. A start opens every one of them
// before it makes or empties any, so a start that is refused leaves each file as it was.
// A write that fails is told once, naming the file, and the program's exit status says so.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
  // the name is a device or a pipe, which is opened here and written in place.
  static std::variant<std::unique_ptr<File>, std::string> open(std::string variable,
                                                               std::string path, Mode mode);
  ~File();  // lets go of the file without writing a whole file: owners close() or abandon()
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void commit();   // the start goes ahead: a file to replace is emptied now
  void abandon();  // the start is refused: the file is closed, and removed if open() made it

  // Both return false once a write of this file has failed; nothing more is written then.
  bool write(const void* bytes, size_t size);
  bool flush();
  // Writes out what is left; a whole file goes into place now. False when that failed.
  bool close();

  // The reason of the failed write, as strerror() words it.
  std::string why() const;
  // A whole file written in place (a device or a pipe) rather than replaced.
  bool in_place() const { return in_place_; }
  // Tells "pcport: <message>" on stderr, the first time only, and marks the exit status.
  void tell(const std::string& message);
  // How a message about this file begins: PCPORT_REPORT="report.txt": (the name printable).
  std::string named() const;
  // Tells that this whole file could not be written, `what` saying how, and that the old one
  // stays: PCPORT_REPORT="r": the report could not be written (...); the file there is as it was
  void tell_unwritten(const std::string& what);

  // The new file of a whole file, beside it.
  std::string replacement() const;
  // Puts the whole file's new file `fresh` in its place, with the old file's mode; false
  // (errno saying why) when it could not.
  bool put_in_place(const std::string& fresh);

  // Holds FILE.lock beside the file until the file is closed or abandoned, so no other
  // program uses the file meanwhile; or says which program holds it (its pid and name).
  std::optional<std::string> hold();

  const std::string& variable() const { return variable_; }
  const std::string& path() const { return path_; }  // as the setting names it, for messages
  // Where the file is: a relative name is taken from the folder the program started in.
  const std::string& where() const { return where_; }

 private:
  File(std::string variable, std::string path, Mode mode);
  bool fail();     // keeps errno as the reason; returns false
  void release();  // lets go of the lock hold() took, and its file

  std::string variable_;
  std::string path_;
  std::string where_;
  Mode mode_;
  std::FILE* stream_ = nullptr;  // null for a whole file that is not in place
  bool created_ = false;         // open() made the file
  bool in_place_ = false;
  std::string whole_;  // what a whole file holds so far
  bool closed_ = false;
  int error_ = 0;  // errno of the first failed write, 0 while none failed
  bool told_ = false;
  int lock_ = -1;  // the held lock file
};

// A write of some output file failed during this run (and was told).
bool any_failed();

}  // namespace pcport::output
