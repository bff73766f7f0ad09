/*
 * Serves gzip members held in memory as read-only files. The store's constructor makes an entry
 * for each file and maps its path to it; Open looks up a cleaned path and returns a directory
 * handle, or a file handle with a zlib stream of its own. A file handle keeps two positions, how
 * far the stream has got and where the next read starts. Seek moves only the second, and Read
 * brings the stream to it by restarting or discarding output. Failures come back as Error values,
 * except a bad whence or a bad header at Open, which end the process.
 */
#include "assets/assets.h"

#include <zlib.h>

#include <cstring>
#include <limits>

#include "base/log.h"
#include "base/text.h"

namespace quarn::assets {

Error Error::Eof() { return Error{Error::Code::kEof, "EOF", {}, {}}; }

Error Error::Other(std::string text) { return Error{Error::Code::kOther, std::move(text), {}, {}}; }

namespace {

Error Closed() { return Error{Error::Code::kClosed, "file already closed", {}, {}}; }

Error NotExist(std::string op, std::string path) {
  // Built before the next line moves op and path away.
  std::string text = op + " " + path + ": file does not exist";
  return Error{Error::Code::kNotExist, std::move(text), std::move(op), std::move(path)};
}

// Position arithmetic wraps like 64-bit two's complement instead of
// overflowing.
std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  // Unsigned addition is defined modulo 2^64, while signed overflow is undefined: the largest
  // int64 plus 1 gives the smallest.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace

// A gzip (RFC 1952) decompressor over one in-memory member, backed by zlib.
// Errors are sticky until Reset, like a stream reader's.
struct CompressedFile::Inflater {
  // Zeroed so that zlib uses its default allocators.
  z_stream zs{};
  // zlib keeps a pointer to this while it parses, so the object must stay at one address; hence no
  // copying.
  gz_header header{};
  std::string_view input;
  Error err;  // the error met so far (end of data included)

  explicit Inflater(std::string_view in) : input(in) {}
  ~Inflater() { inflateEnd(&zs); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Starts the stream and checks the gzip header at once.
  Error Init() {
    // windowBits 15 + 16: a gzip wrapper only, with CRC-32 and length check.
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return Error::Other("gzip: cannot initialize decompressor");
    return Restart();
  }

  // Goes back to decompressed offset 0 and keeps zlib's state allocated. Restart clears the sticky
  // error, so a handle that reached the end can be read again.
  Error Reset() {
    if (inflateReset(&zs) != Z_OK) return Error::Other("gzip: cannot reset decompressor");
    return Restart();
  }

  // Points the stream at the start of the member and parses its header
  // without producing output.
  Error Restart() {
    err = {};
    header = {};
    // Asked for on every restart, because inflateReset drops the request.
    if (inflateGetHeader(&zs, &header) != Z_OK) return Error::Other("gzip: cannot read header");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    // zlib rejects a null next_out even when avail_out is 0. Read sets its own buffer before it
    // calls inflate, so this local is not used after the return.
    Bytef none;
    zs.next_out = &none;
    zs.avail_out = 0;
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Tested before rc: inflate may run on into the first block and meet corrupt data there. The
    // header is still good then, and zlib repeats that failure on the first Read.
    if (header.done == 1) return {};
    // Later reads report the failure too.
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
      err = Error::Other("gzip: invalid header");
    } else {
      err = Error::Other("unexpected EOF");
    }
    return err;
  }

  // Decompresses up to out.size() bytes.
  Result<std::size_t> Read(std::span<char> out) {
    if (err) return {0, err};
    if (out.empty()) return {0, {}};
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    // avail_out is a uInt, so a larger buffer is filled only in part and the caller sees a smaller
    // count.
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
    uInt before = zs.avail_out;
    int rc = Z_OK;
    // A truncated member can return Z_OK with room left over; the next call makes no progress and
    // gives Z_BUF_ERROR, which ends the loop.
    while (zs.avail_out > 0) {
      rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK) break;
    }
    // Bytes produced before an error still count: if the text ends after 100 bytes of a 4096-byte
    // buffer, the result is 100 together with end of data.
    std::size_t n = before - zs.avail_out;
    switch (rc) {
      case Z_OK:
        break;
      case Z_STREAM_END:
        err = Error::Eof();
        break;
      case Z_BUF_ERROR:  // input exhausted before the member's end
        err = Error::Other("unexpected EOF");
        break;
      case Z_DATA_ERROR:
        // A trailer mismatch and corrupt deflate data share Z_DATA_ERROR; only zlib's message text
        // tells them apart.
        if (zs.msg != nullptr &&
            (std::strcmp(zs.msg, "incorrect data check") == 0 || std::strcmp(zs.msg, "incorrect length check") == 0)) {
          err = Error::Other("gzip: invalid checksum");
        } else {
          err = Error::Other(std::string("flate: corrupt input: ") + (zs.msg ? zs.msg : "invalid data"));
        }
        break;
      default:
        err = Error::Other("gzip: decompression failed");
        break;
    }
    return {n, err};
  }
};

CompressedFileInfo::CompressedFileInfo(std::string name, Time modTime, std::string_view compressedContent,
                                       std::int64_t uncompressedSize)
    : name_(std::move(name)),
      modTime_(modTime),
      compressedContent_(compressedContent),
      uncompressedSize_(uncompressedSize) {}

// ---- Dir ----

Result<std::size_t> Dir::Read(std::span<char>) {
  return {0, Error::Other("cannot Read from directory " + std::string(info_->Name()))};
}

// Rewinding to the start is the one move supported; it makes Readdir list from the first entry
// again.
Result<std::int64_t> Dir::Seek(std::int64_t offset, int whence) {
  if (offset == 0 && whence == 0) {
    pos_ = 0;
    return {0, {}};
  }
  return {0, Error::Other("unsupported Seek in directory " + std::string(info_->Name()))};
}

// With 5 entries, pos_ 3 and count 4, two entries come back; the next call gives end of data for a
// positive count and an empty list otherwise. pos_ never passes the size, so the subtraction
// cannot wrap.
Result<std::vector<const FileInfo*>> Dir::Readdir(int count) {
  const auto& entries = info_->Entries();
  if (pos_ >= entries.size() && count > 0) return {{}, Error::Eof()};
  std::size_t remaining = entries.size() - pos_;
  std::size_t n = count <= 0 || static_cast<std::size_t>(count) > remaining ? remaining : count;
  std::vector<const FileInfo*> out(entries.begin() + pos_, entries.begin() + pos_ + n);
  pos_ += n;
  return {std::move(out), {}};
}

// ---- CompressedFile ----

CompressedFile::CompressedFile(const CompressedFileInfo* info, std::unique_ptr<Inflater> gr)
    : info_(info), gr_(std::move(gr)) {}

// Defined here because the unique_ptr needs the complete Inflater, which the header only declares.
CompressedFile::~CompressedFile() = default;

// With 100 bytes decompressed and seekPos_ at 40, this resets the stream, discards 40 bytes and
// then fills the buffer. Both positions are equal again after the final read.
Result<std::size_t> CompressedFile::Read(std::span<char> buffer) {
  if (!gr_) return {0, Closed()};
  if (grPos_ > seekPos_) {
    // The position lies behind what was decompressed: start over.
    if (Error e = gr_->Reset()) return {0, e};
    grPos_ = 0;
  }
  if (grPos_ < seekPos_) {
    // Skip forward by decompressing and discarding.
    char scratch[4096];
    // A skip of 10,000 bytes takes steps of 4096, 4096 and 1808. If the text ends first, the
    // caller gets 0 bytes and end of data.
    while (grPos_ < seekPos_) {
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(seekPos_ - grPos_, sizeof scratch));
      auto [n, err] = gr_->Read(std::span<char>(scratch, want));
      // Count what was really produced, so that a later backward seek
      // restarts the decompressor even when the skip fell short.
      grPos_ += static_cast<std::int64_t>(n);
      if (grPos_ == seekPos_) break;
      if (err) return {0, err};
    }
  }
  auto [n, err] = gr_->Read(buffer);
  grPos_ += static_cast<std::int64_t>(n);
  seekPos_ = grPos_;
  return {n, err};
}

// Only records the position and leaves the decompressor alone, so a target past the end shows up
// at the next Read. From the end, a Size of 100 and an offset of -10 give 90.
Result<std::int64_t> CompressedFile::Seek(std::int64_t offset, int whence) {
  switch (whence) {
    case 0:
      seekPos_ = offset;
      break;
    case 1:
      seekPos_ = WrapAdd(seekPos_, offset);
      break;
    case 2:
      seekPos_ = WrapAdd(info_->Size(), offset);
      break;
    default:
      base::Panic("invalid whence value: " + std::to_string(whence));
  }
  return {seekPos_, {}};
}

Result<std::vector<const FileInfo*>> CompressedFile::Readdir(int) {
  return {{}, Error::Other("cannot Readdir from file " + std::string(info_->Name()))};
}

// The sticky error is copied out before the reset destroys its owner. End of data is the normal
// finish and not reported.
Error CompressedFile::Close() {
  if (!gr_) return Closed();
  Error err = gr_->err;
  gr_.reset();
  if (err.IsEof()) return {};
  return err;
}

// ---- FS ----

FS::FS(Time rootModTime, std::vector<StoredFile> files) {
  root_ = std::make_unique<DirInfo>("/", rootModTime);
  entries_.emplace("/", root_.get());
  for (StoredFile& f : files) {
    auto info = std::make_unique<CompressedFileInfo>(std::move(f.name), f.modTime, f.compressedContent,
                                                     f.uncompressedSize);
    // The key comes from the entry, since f.name has been moved from. The raw pointer stays valid
    // when files_ grows, because the entry itself is on the heap.
    entries_.insert_or_assign("/" + std::string(info->Name()), info.get());
    files_.push_back(std::move(info));
  }
  // A second pass, after the map is final: of two files with one name the last wins, and looking
  // each name up again makes the listing agree with Open.
  for (const auto& f : files_) {
    auto it = entries_.find("/" + std::string(f->Name()));
    root_->entries_.push_back(std::get<const CompressedFileInfo*>(it->second));
  }
}

Result<std::unique_ptr<File>> FS::Open(std::string_view name) const {
  std::string path = "/";
  path += name;
  path = base::CleanPath(path);
  auto it = entries_.find(path);
  if (it == entries_.end()) return {nullptr, NotExist("open", path)};
  if (const auto* dir = std::get_if<const DirInfo*>(&it->second)) {
    return {std::make_unique<Dir>(*dir), {}};
  }
  const CompressedFileInfo* info = std::get<const CompressedFileInfo*>(it->second);
  auto gr = std::make_unique<CompressedFile::Inflater>(info->GzipBytes());
  if (Error e = gr->Init()) {
    // The build made these bytes; a bad header is a fault of the build.
    base::Panic("unexpected error reading own gzip compressed bytes: " + e.text);
  }
  // The constructor is private, which make_unique cannot reach; FS is a friend.
  return {std::unique_ptr<File>(new CompressedFile(info, std::move(gr))), {}};
}

// The size is only a hint for the first buffer. A size of 1000 gives 1001 bytes, and the spare
// byte leaves room for a read that finds the end without doubling. On failure the text read so far
// is returned with the error.
Result<std::string> ReadAll(File& file) {
  std::string out;
  std::int64_t size = file.Size();
  if (size > 0) out.resize(static_cast<std::size_t>(size) + 1);
  if (out.size() < 512) out.resize(512);
  std::size_t len = 0;
  for (;;) {
    // Keeps the span from being empty: such a read returns 0 and no error, and the loop would not
    // end.
    if (len == out.size()) out.resize(out.size() * 2);
    auto [n, err] = file.Read(std::span<char>(out.data() + len, out.size() - len));
    len += n;
    if (err) {
      out.resize(len);
      if (err.IsEof()) return {std::move(out), {}};
      return {std::move(out), err};
    }
  }
}

}  // namespace quarn::assets
