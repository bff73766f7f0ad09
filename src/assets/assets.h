// The embedded template store: a small read-only file system compiled into
// the program. It holds one root directory "/" and the gzip-compressed
// default templates, which stay compressed in memory and are decompressed
// as a stream each time they are opened and read.
//
// The interface follows the shape of an http.FileSystem: `Open` on the
// store gives a handle (a `Dir` for the root, a `CompressedFile` for a
// template) with Read, Seek, Readdir, Stat and Close, and every handle and
// entry answers the file-information operations.
//
// Typical use (the template encoder):
//   auto [dir, err] = assets::Assets().Open("/");
//   auto [entries, err2] = dir->Readdir(-1);      // names: entries[i]->Name()
//   auto [file, err3] = assets::Assets().Open("/" + storedName);
//   auto [text, err4] = assets::ReadAll(*file);   // then file->Close()
//
// The store and its entries are immutable after construction, so `Open` may
// be called from any number of threads. A handle belongs to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn::assets {

// A UTC timestamp with nanosecond precision.
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

// File mode bits, encoded as Go's fs.FileMode: the permission bits in the
// low nine bits, the directory flag in the top bit.
using FileMode = std::uint32_t;
inline constexpr FileMode ModeDir = 0x80000000u;
inline constexpr FileMode ModePerm = 0777u;

// The outcome of an operation: no error, end of data, a missing path, or
// another failure with its text.
struct Error {
  enum class Code { kNone, kEof, kNotExist, kClosed, kOther };

  Code code = Code::kNone;
  std::string text;  // the full message; "EOF" for end of data
  // For path errors ("open /x: file does not exist"): the operation and the
  // cleaned path.
  std::string op;
  std::string path;

  explicit operator bool() const { return code != Code::kNone; }
  bool IsEof() const { return code == Code::kEof; }
  bool IsNotExist() const { return code == Code::kNotExist; }

  static Error Eof();
  static Error Other(std::string text);
};

// File information, answered by entries and by open handles.
class FileInfo {
 public:
  virtual ~FileInfo() = default;
  virtual std::string_view Name() const = 0;
  virtual std::int64_t Size() const = 0;
  virtual FileMode Mode() const = 0;
  virtual Time ModTime() const = 0;
  virtual bool IsDir() const = 0;
  // No system-specific data: always null.
  virtual const void* Sys() const { return nullptr; }
};

// A file entry: one complete gzip member whose decompressed form is the
// template text. The member's bytes are borrowed: they outlive the entry
// (the program's embedded table).
class CompressedFileInfo final : public FileInfo {
 public:
  CompressedFileInfo(std::string name, Time modTime, std::string_view compressedContent, std::int64_t uncompressedSize);

  std::string_view Name() const override { return name_; }
  std::int64_t Size() const override { return uncompressedSize_; }
  FileMode Mode() const override { return 0444; }
  Time ModTime() const override { return modTime_; }
  bool IsDir() const override { return false; }
  // The compressed bytes, unchanged.
  std::string_view GzipBytes() const { return compressedContent_; }

 private:
  std::string name_;
  Time modTime_;
  std::string_view compressedContent_;
  std::int64_t uncompressedSize_;
};

// A directory entry; the root lists the file entries in stored-name order.
class DirInfo final : public FileInfo {
 public:
  DirInfo(std::string name, Time modTime) : name_(std::move(name)), modTime_(modTime) {}

  std::string_view Name() const override { return name_; }
  std::int64_t Size() const override { return 0; }
  FileMode Mode() const override { return ModeDir | 0755; }
  Time ModTime() const override { return modTime_; }
  bool IsDir() const override { return true; }
  const std::vector<const FileInfo*>& Entries() const { return entries_; }

 private:
  friend class FS;
  std::string name_;
  Time modTime_;
  std::vector<const FileInfo*> entries_;
};

template <typename T>
struct Result {
  T value{};
  Error err;
};

// An open handle. File-information operations answer from the handle's
// entry.
class File : public FileInfo {
 public:
  // Reads up to buffer.size() bytes. At the end of the text the error is
  // end of data (possibly together with the last bytes).
  virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  virtual Result<std::int64_t> Seek(std::int64_t offset, int whence) = 0;
  // count <= 0: all remaining entries (an empty list at the end, no error);
  // count > 0: at most count entries, end of data when none is left.
  virtual Result<std::vector<const FileInfo*>> Readdir(int count) = 0;
  // The entry itself; never fails.
  virtual const FileInfo* Stat() const = 0;
  virtual Error Close() = 0;
};

// An open directory handle.
class Dir final : public File {
 public:
  explicit Dir(const DirInfo* info) : info_(info) {}

  std::string_view Name() const override { return info_->Name(); }
  std::int64_t Size() const override { return info_->Size(); }
  FileMode Mode() const override { return info_->Mode(); }
  Time ModTime() const override { return info_->ModTime(); }
  bool IsDir() const override { return true; }

  Result<std::size_t> Read(std::span<char> buffer) override;
  Result<std::int64_t> Seek(std::int64_t offset, int whence) override;
  Result<std::vector<const FileInfo*>> Readdir(int count) override;
  const FileInfo* Stat() const override { return info_; }
  Error Close() override { return {}; }

 private:
  const DirInfo* info_;
  std::size_t pos_ = 0;
};

// An open file handle with its own decompressor.
class CompressedFile final : public File {
 public:
  ~CompressedFile() override;
  CompressedFile(const CompressedFile&) = delete;
  CompressedFile& operator=(const CompressedFile&) = delete;

  std::string_view Name() const override { return info_->Name(); }
  std::int64_t Size() const override { return info_->Size(); }
  FileMode Mode() const override { return info_->Mode(); }
  Time ModTime() const override { return info_->ModTime(); }
  bool IsDir() const override { return false; }

  Result<std::size_t> Read(std::span<char> buffer) override;
  Result<std::int64_t> Seek(std::int64_t offset, int whence) override;
  Result<std::vector<const FileInfo*>> Readdir(int count) override;
  const FileInfo* Stat() const override { return info_; }
  // Releases the decompressor; reports the error it met while reading, if
  // any. Reading a closed handle, or closing it again, gives
  // "file already closed".
  Error Close() override;

 private:
  friend class FS;
  struct Inflater;
  CompressedFile(const CompressedFileInfo* info, std::unique_ptr<Inflater> gr);

  const CompressedFileInfo* info_;
  std::unique_ptr<Inflater> gr_;
  std::int64_t grPos_ = 0;    // decompressed bytes produced by gr_ so far
  std::int64_t seekPos_ = 0;  // where the next Read delivers from
};

// One template for building a store: stored name, time, gzip member (bytes
// that outlive the store) and the length of its decompressed text.
struct StoredFile {
  std::string name;
  Time modTime;
  std::string_view compressedContent;
  std::int64_t uncompressedSize = 0;
};

// The store: absolute paths ("/" + stored name; "/" for the root) to entries.
class FS {
 public:
  // Files are filed and listed by the root in the order given.
  FS(Time rootModTime, std::vector<StoredFile> files);
  FS(const FS&) = delete;
  FS& operator=(const FS&) = delete;

  // Opens "/" + name after lexical cleaning; a fresh handle on every call.
  // A missing path gives "open <cleaned path>: file does not exist".
  Result<std::unique_ptr<File>> Open(std::string_view name) const;

 private:
  using Entry = std::variant<const DirInfo*, const CompressedFileInfo*>;
  std::unique_ptr<DirInfo> root_;
  std::vector<std::unique_ptr<CompressedFileInfo>> files_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The program's one store of default templates, built on first use (the
// driver calls it at start-up).
const FS& Assets();

// Reads a handle from its current position to the end of data.
Result<std::string> ReadAll(File& file);

}  // namespace quarn::assets
