// The embedded template store: paths, listing, reading, seeking, errors.
#include "assets/assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"

namespace quarn::assets {
namespace {

using namespace std::chrono;

// The build has to define QUARN_TEMPLATE_DIR as a string literal. SourceText reads the templates
// from this directory while the tests run, so the embedded bytes are compared with the files on
// disk and not with a copy kept here.
const std::string kTemplateDir = QUARN_TEMPLATE_DIR;

// Raw strings, because the file names themselves contain double quotes and template braces. These
// three names appear in the store only in Base64 form; the two plain names below are stored as
// they are.
const std::string kGrpc = R"({{trimSuffix ".proto" .File.Name}}_quarn_grpc.pb.go.tmpl)";
const std::string kHttp = R"({{trimSuffix ".proto" .File.Name}}_quarn_http.pb.go.tmpl)";
const std::string kQuarn = R"({{trimSuffix ".proto" .File.Name}}_quarn.pb.go.tmpl)";
const std::string kChi = "quarn_chi.pb.go.tmpl";
const std::string kGorilla = "quarn_gorilla.pb.go.tmpl";

// Builds a UTC time on 2 February 2021, the date shared by the expected times in these tests. The
// nanoseconds are kept in full: At(5, 31, 18, 783804630) is 05:31:18.783804630, so a Time of
// coarser precision would make the comparisons meaningless.
Time At(int h, int m, int s, long ns) {
  return Time(sys_days(year(2021) / 2 / 2) + hours(h) + minutes(m) + seconds(s) + nanoseconds(ns));
}

struct Expected {
  // Name on disk, used only to find the source text. Opening and listing go by storedName, which
  // differs from it for the Base64 entries.
  std::string fileName;
  std::string storedName;
  Time modTime;
};

// The root's entries, in listing order.
const std::vector<Expected>& Table() {
  // Built on the first call and then shared. Initialization of a function-local static is
  // thread-safe, and the returned reference stays valid, so the worker threads of the concurrency
  // test may read it without a lock.
  static const std::vector<Expected> t = {
      {kGrpc, base::Base64Encode(kGrpc), At(6, 6, 27, 628460932)},
      {kHttp, base::Base64Encode(kHttp), At(6, 28, 27, 560473834)},
      {kQuarn, base::Base64Encode(kQuarn), At(6, 16, 50, 658000044)},
      {kChi, kChi, At(4, 57, 11, 52217487)},
      {kGorilla, kGorilla, At(4, 57, 24, 265846647)},
  };
  return t;
}

// Binary mode keeps the bytes as they are on disk, since sizes and contents are compared exactly.
// A file that can't be opened records a failure and yields an empty string; ASSERT macros can't be
// used here because the function returns a value.
std::string SourceText(const std::string& fileName) {
  std::ifstream in(std::filesystem::path(kTemplateDir) / fileName, std::ios::binary);
  EXPECT_TRUE(in) << fileName;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<File> MustOpen(const FS& fs, std::string_view name) {
  auto [f, err] = fs.Open(name);
  EXPECT_FALSE(err) << name << ": " << err.text;
  // The move has to be written out: f is a structured binding, so a plain return would try to copy
  // the unique_ptr and not compile.
  return std::move(f);
}

// Reads to the end with a fixed buffer size; returns the text and the error
// that ended it.
std::pair<std::string, Error> Drain(File& f, std::size_t bufSize) {
  std::string out;
  std::vector<char> buf(bufSize);
  // The bound turns a reader that keeps returning neither bytes nor an error into a test failure
  // instead of a hang. Each pass is one Read, so with a one-byte buffer it also limits the text to
  // less than a million bytes.
  for (int guard = 0; guard < 1000000; guard++) {
    auto [n, err] = f.Read(buf);
    // Append before looking at the error, so that bytes delivered together with an error are kept.
    // The damaged-data tests rely on this when they compare the text that came before the failure.
    out.append(buf.data(), n);
    if (err) return {out, err};
  }
  ADD_FAILURE() << "read did not end";
  return {out, {}};
}

std::string Gzip(const std::string& text) {
  z_stream zs{};
  // Window bits of 15 + 16 tell zlib to write a gzip header and trailer instead of the zlib ones.
  // The trailer is the last eight bytes, a CRC-32 followed by ISIZE, and the damage tests count
  // back from the end to reach them.
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = text.size();
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = out.size();
  // One call is enough because the output buffer was sized from deflateBound with room to spare.
  // The resize then cuts the string to the bytes really written; trailing zeros would otherwise
  // become part of the member and shift the trailer offsets.
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(AssetsOpen, CleansPathsAndFindsEntries) {
  struct Case {
    std::string name;
    std::string wantName;  // stored name of the opened entry, "/" for the root
    std::string wantError;
  };
  // Names are cleaned as if rooted at "/": ".." can't climb above the root, and doubled or
  // trailing slashes vanish. An error shows the cleaned path, not the one passed in: "/a/b/../x/"
  // drops "b" and reports "/a/x". Letter case matters, as the upper-case name shows.
  const std::vector<Case> cases = {
      {"", "/", ""},
      {"/", "/", ""},
      {"//", "/", ""},
      {"a/..", "/", ""},
      {"./.", "/", ""},
      {"../..", "/", ""},
      {kChi, kChi, ""},
      {"/" + kChi, kChi, ""},
      {"//" + kChi + "/", kChi, ""},
      {"x/../" + kChi, kChi, ""},
      {"../" + kGorilla, kGorilla, ""},
      {"/" + base::Base64Encode(kQuarn), base::Base64Encode(kQuarn), ""},
      // Base64-named templates are not found under their plain names.
      {kQuarn, "", "open /" + kQuarn + ": file does not exist"},
      {"x", "", "open /x: file does not exist"},
      {"/a/b/../x/", "", "open /a/x: file does not exist"},
      {"QUARN_CHI.PB.GO.TMPL", "", "open /QUARN_CHI.PB.GO.TMPL: file does not exist"},
  };
  for (const Case& c : cases) {
    auto [f, err] = Assets().Open(c.name);
    if (!c.wantError.empty()) {
      EXPECT_TRUE(err.IsNotExist()) << c.name;
      EXPECT_EQ(err.text, c.wantError);
      EXPECT_EQ(err.op, "open");
      EXPECT_EQ(f, nullptr);
      continue;
    }
    // ASSERT, because the lines below dereference f.
    ASSERT_FALSE(err) << c.name << ": " << err.text;
    EXPECT_EQ(f->Name(), c.wantName) << c.name;
    EXPECT_EQ(f->IsDir(), c.wantName == "/") << c.name;
  }
}

TEST(AssetsRoot, ListsEntriesInTableOrder) {
  auto root = MustOpen(Assets(), "/");
  auto [entries, err] = root->Readdir(-1);
  ASSERT_FALSE(err);
  ASSERT_EQ(entries.size(), Table().size());
  for (std::size_t i = 0; i < entries.size(); i++) {
    const Expected& want = Table()[i];
    EXPECT_EQ(entries[i]->Name(), want.storedName);
    EXPECT_FALSE(entries[i]->IsDir());
    // Readers decode stored names; the plain names are not valid base64.
    auto decoded = base::Base64Decode(entries[i]->Name());
    // The decoded name is used where decoding succeeds and the stored name otherwise, so a single
    // comparison with fileName covers both kinds of entry.
    EXPECT_EQ(decoded.value_or(std::string(entries[i]->Name())), want.fileName);
  }
}

TEST(AssetsRoot, ReaddirCounts) {
  // Each step: a Readdir count (or kRewind for Seek(0, 0)) and the expected
  // result: a number of entries, or -1 for end of data.
  constexpr int kRewind = 1000;
  struct Case {
    std::string label;
    std::vector<std::pair<int, int>> steps;
  };
  // A count of zero or less returns whatever is left and never reports end of data, even when
  // nothing is left. A positive count is an upper limit and gives EOF once the list is used up. In
  // "more than left", 3 returns three of the five, 10 returns the remaining two, the next 10 gives
  // EOF, and -1 gives an empty list without an error.
  const std::vector<Case> cases = {
      {"all, all, one", {{-1, 5}, {-1, 0}, {1, -1}}},
      {"zero means all", {{0, 5}, {0, 0}}},
      {"pairs", {{2, 2}, {2, 2}, {2, 1}, {2, -1}}},
      {"more than left", {{3, 3}, {10, 2}, {10, -1}, {-1, 0}}},
      {"rewind", {{5, 5}, {1, -1}, {kRewind, 0}, {1, 1}, {-1, 4}}},
      {"one by one", {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, -1}}},
  };
  for (const Case& c : cases) {
    auto root = MustOpen(Assets(), "/");
    // Mirrors the listing position inside the handle. It advances by one for each entry received
    // and returns to 0 on a rewind, so the names are checked to continue where the previous call
    // stopped.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < c.steps.size(); i++) {
      auto [count, want] = c.steps[i];
      if (count == kRewind) {
        auto [p, err] = root->Seek(0, 0);
        EXPECT_FALSE(err);
        EXPECT_EQ(p, 0);
        pos = 0;
        continue;
      }
      auto [entries, err] = root->Readdir(count);
      if (want < 0) {
        EXPECT_TRUE(err.IsEof()) << c.label << " step " << i;
        EXPECT_EQ(err.text, "EOF");
        EXPECT_TRUE(entries.empty());
        continue;
      }
      ASSERT_FALSE(err) << c.label << " step " << i << ": " << err.text;
      ASSERT_EQ(entries.size(), static_cast<std::size_t>(want)) << c.label << " step " << i;
      for (const FileInfo* e : entries) EXPECT_EQ(e->Name(), Table()[pos++].storedName) << c.label;
    }
  }
}

TEST(AssetsInfo, StatAnswers) {
  struct Case {
    std::string path;
    std::string name;
    std::int64_t size;
    FileMode mode;
    Time modTime;
    bool isDir;
  };
  std::vector<Case> cases = {{"/", "/", 0, ModeDir | 0755, At(5, 31, 18, 783804630), true}};
  for (const Expected& e : Table()) {
    // The expected size is that of the uncompressed source text, not of the gzip member held in
    // the store. Files are read-only for everyone (0444), while the root has size 0 and carries
    // the directory bit.
    cases.push_back({"/" + e.storedName, e.storedName, static_cast<std::int64_t>(SourceText(e.fileName).size()), 0444,
                     e.modTime, false});
  }
  for (const Case& c : cases) {
    auto f = MustOpen(Assets(), c.path);
    // The handle and its Stat answer alike.
    for (const FileInfo* info : {static_cast<const FileInfo*>(f.get()), f->Stat()}) {
      EXPECT_EQ(info->Name(), c.name) << c.path;
      EXPECT_EQ(info->Size(), c.size) << c.path;
      EXPECT_EQ(info->Mode(), c.mode) << c.path;
      // Masking with ModePerm removes the type bits, so the root has to give plain 0755 here
      // although its full mode includes ModeDir.
      EXPECT_EQ(info->Mode() & ModePerm, c.mode & ModePerm) << c.path;
      EXPECT_EQ(info->ModTime(), c.modTime) << c.path;
      EXPECT_EQ(info->IsDir(), c.isDir) << c.path;
      EXPECT_EQ(info->Sys(), nullptr) << c.path;
    }
  }
}

TEST(AssetsRead, WholeTemplatesWithAnyBufferSize) {
  for (const Expected& e : Table()) {
    const std::string want = SourceText(e.fileName);
    // Sizes 1 and 7 split the text over many reads. A buffer of exactly the text's size is full
    // just as the data ends, and one byte more leaves room to spare, so both sides of the
    // end-of-data boundary are covered.
    for (std::size_t bufSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, want.size(), want.size() + 1}) {
      auto f = MustOpen(Assets(), e.storedName);
      auto [text, err] = Drain(*f, bufSize);
      EXPECT_TRUE(err.IsEof()) << e.fileName << " buffer " << bufSize << ": " << err.text;
      EXPECT_EQ(text, want) << e.fileName << " buffer " << bufSize;
      // Further reads keep answering end of data.
      char c;
      auto [n, again] = f->Read({&c, 1});
      EXPECT_EQ(n, 0u);
      EXPECT_TRUE(again.IsEof());
      EXPECT_FALSE(f->Close()) << e.fileName;
    }
    // ReadAll, as the encoder uses it.
    auto f = MustOpen(Assets(), "/" + e.storedName);
    // ReadAll treats end of data as success and returns no error, unlike Drain, which hands the
    // EOF back to its caller.
    auto [text, err] = ReadAll(*f);
    EXPECT_FALSE(err);
    EXPECT_EQ(text, want);
    EXPECT_FALSE(f->Close());
  }
}

TEST(AssetsRead, SeekThenRead) {
  const std::string text = SourceText(kChi);
  const auto size = static_cast<std::int64_t>(text.size());
  // One seek followed by one read. wantPos is the position Seek has to return, even where it lies
  // outside the text.
  struct Step {
    std::int64_t offset;
    int whence;
    std::int64_t wantPos;
    std::size_t readLen;  // bytes to read after the seek (0: to the end)
    std::string want;     // expected bytes, or "EOF" for end of data at once
  };
  struct Case {
    std::string label;
    std::vector<Step> steps;
  };
  // Whence 0 counts from the start, 1 from the current position and 2 from the end. Reads move the
  // position too: after 10 bytes, a relative 5 lands on 15; after 50 bytes, -20 lands on 30. A
  // position past the end is remembered as it is, so from size + 5 an offset of -size + 2 gives 7.
  // Position -5 is returned unchanged, yet reading begins at the first byte.
  const std::vector<Case> cases = {
      {"last ten then start again", {{-10, 2, size - 10, 0, text.substr(text.size() - 10)}, {0, 0, 0, 0, text}}},
      {"negative position reads from the start", {{-5, 0, -5, 0, text}}},
      {"forward skip", {{100, 0, 100, 0, text.substr(100)}}},
      {"relative after a read", {{0, 0, 0, 10, text.substr(0, 10)}, {5, 1, 15, 0, text.substr(15)}}},
      {"backwards after a read", {{0, 0, 0, 50, text.substr(0, 50)}, {-20, 1, 30, 5, text.substr(30, 5)}}},
      {"at the end", {{0, 2, size, 0, "EOF"}}},
      // A skip past the end fails; the file can still be read again.
      {"past the end then back", {{size + 5, 0, size + 5, 0, "EOF"}, {0, 0, 0, 0, text}}},
      {"past the end then back to the middle",
       {{size + 5, 0, size + 5, 0, "EOF"}, {-size + 2, 1, 7, 0, text.substr(7)}}},
  };
  for (const Case& c : cases) {
    auto f = MustOpen(Assets(), kChi);
    for (std::size_t i = 0; i < c.steps.size(); i++) {
      const Step& s = c.steps[i];
      // Seek reports success for every step, including those that land before the start or past
      // the end. Going too far only shows up in the Read that follows.
      auto [pos, serr] = f->Seek(s.offset, s.whence);
      EXPECT_FALSE(serr);
      EXPECT_EQ(pos, s.wantPos) << c.label << " step " << i;
      if (s.want == "EOF") {
        char buf[16];
        auto [n, err] = f->Read(buf);
        EXPECT_EQ(n, 0u) << c.label;
        EXPECT_TRUE(err.IsEof()) << c.label << ": " << err.text;
        continue;
      }
      std::string got;
      if (s.readLen == 0) {
        auto [t, err] = Drain(*f, 64);
        EXPECT_TRUE(err.IsEof()) << c.label << ": " << err.text;
        got = t;
      } else {
        std::vector<char> buf(s.readLen);
        // A single Read has to fill the whole buffer here, because the result is compared with all
        // readLen bytes and there is no loop to collect the rest.
        auto [n, err] = f->Read(buf);
        EXPECT_FALSE(err) << c.label << ": " << err.text;
        got.assign(buf.data(), n);
      }
      EXPECT_EQ(got, s.want) << c.label << " step " << i;
    }
  }
}

TEST(AssetsHandles, WrongKindOperationsFailAndStayUsable) {
  auto root = MustOpen(Assets(), "/");
  char buf[8];
  auto [n, rerr] = root->Read(buf);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(rerr.text, "cannot Read from directory /");
  // Offset 0 with whence 0 is the one seek the listing test uses to rewind a directory. Even {0,
  // 1} and {0, 2}, which also have a zero offset, are refused.
  for (auto [offset, whence] : std::vector<std::pair<std::int64_t, int>>{{1, 0}, {0, 1}, {0, 2}, {-1, 0}}) {
    auto [pos, err] = root->Seek(offset, whence);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(err.text, "unsupported Seek in directory /");
  }
  auto [entries, derr] = root->Readdir(-1);
  EXPECT_FALSE(derr);
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_FALSE(root->Close());
  // Closing a directory twice succeeds, whereas the second Close of a file is an error, as the
  // ClosedFile test shows.
  EXPECT_FALSE(root->Close());

  auto file = MustOpen(Assets(), kChi);
  auto [list, ferr] = file->Readdir(-1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ferr.text, "cannot Readdir from file " + kChi);
  // The refused Readdir must not have moved the read position: the full text is still expected
  // from the first byte.
  auto [text, err] = ReadAll(*file);
  EXPECT_FALSE(err);
  EXPECT_EQ(text, SourceText(kChi));
}

TEST(AssetsHandles, ClosedFile) {
  auto f = MustOpen(Assets(), kGorilla);
  char buf[8];
  // Read once before closing, so that the handle is closed partway through its data and not in its
  // fresh state.
  EXPECT_FALSE(f->Read(buf).err);
  EXPECT_FALSE(f->Close());
  auto [n, err] = f->Read(buf);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(err.text, "file already closed");
  EXPECT_EQ(f->Close().text, "file already closed");
  EXPECT_EQ(f->Name(), kGorilla);  // file information stays available
}

TEST(AssetsHandles, OpensAreIndependent) {
  auto a = MustOpen(Assets(), kChi);
  auto b = MustOpen(Assets(), kChi);
  char buf[10];
  // Moves a ten bytes ahead. If the two handles shared a position or a decompressor, b would
  // return the text without its beginning.
  ASSERT_EQ(a->Read(buf).value, 10u);
  auto [text, err] = ReadAll(*b);
  EXPECT_EQ(text, SourceText(kChi));
}

TEST(AssetsHandles, ConcurrentOpenAndRead) {
  std::vector<std::string> want;
  for (const Expected& e : Table()) want.push_back(SourceText(e.fileName));
  std::vector<std::thread> threads;
  // One int per thread, each written only by its owner. A std::vector<bool> would pack the flags
  // into shared words and make these writes a data race.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; t++) {
    // t is captured by value because the loop goes on changing it while the thread runs; the rest
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) {
        // Shifts the entry by thread and round, so threads are spread over different templates.
        // With five entries, 20 rounds take each thread through every template four times.
        std::size_t i = (t + round) % Table().size();
        auto [f, err] = Assets().Open(Table()[i].storedName);
        // Any failure leaves the thread's flag at 0, and the comparison after the joins reports
        // it.
        if (err) return;
        auto [text, rerr] = ReadAll(*f);
        if (rerr || text != want[i] || f->Close()) return;
      }
      ok[t] = 1;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
}

// Stores built from hand-made members, for damaged data.
TEST(AssetsDamaged, ReadReportsDecompressorErrors) {
  // Longer than the 1000-byte buffer used below, so the text arrives over several reads before the
  // trailer is checked.
  const std::string text(5000, 'q');
  std::string good = Gzip(text);
  std::string badCrc = good;
  badCrc[badCrc.size() - 8] ^= 0x01;  // CRC-32 of the trailer
  std::string badLen = good;
  // ISIZE is little-endian, so the last byte is its highest: flipping the lowest bit there turns
  // 5000 into 16782216 and leaves the compressed data untouched.
  badLen[badLen.size() - 1] ^= 0x01;  // ISIZE of the trailer
  // Removes six of the eight trailer bytes. The compressed data is still complete, so the whole
  // text can be delivered before the missing trailer is noticed.
  std::string truncated = good.substr(0, good.size() - 6);
  struct Case {
    std::string label;
    std::string member;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"good", good, ""},
      {"crc", badCrc, "gzip: invalid checksum"},
      {"length", badLen, "gzip: invalid checksum"},
      {"truncated", truncated, "unexpected EOF"},
  };
  for (const Case& c : cases) {
    FS fs(At(0, 0, 0, 0), {{"t.tmpl", At(0, 0, 0, 0), c.member, static_cast<std::int64_t>(text.size())}});
    auto f = MustOpen(fs, "t.tmpl");
    auto [got, err] = Drain(*f, 1000);
    // The full text is expected in the damaged cases as well: the error comes after the data and
    // doesn't replace it. Close then repeats the error that ended reading.
    EXPECT_EQ(got, text) << c.label;
    Error closeErr = f->Close();
    if (c.wantError.empty()) {
      EXPECT_TRUE(err.IsEof()) << c.label;
      EXPECT_FALSE(closeErr) << c.label;
    } else {
      EXPECT_EQ(err.text, c.wantError) << c.label;
      EXPECT_EQ(closeErr.text, c.wantError) << c.label;
    }
  }
}

TEST(AssetsDamaged, BackwardSeekClearsAnError) {
  const std::string text = "hello, world";
  std::string bad = Gzip(text);
  bad[bad.size() - 8] ^= 0x01;
  FS fs(At(0, 0, 0, 0), {{"t", At(0, 0, 0, 0), bad, static_cast<std::int64_t>(text.size())}});
  auto f = MustOpen(fs, "t");
  auto [first, err] = Drain(*f, 100);
  EXPECT_EQ(err.text, "gzip: invalid checksum");
  // Going back to the start begins decompression anew and drops the stored checksum error. The
  // next read asks for 5 of the 12 bytes, so it succeeds although the trailer is still wrong.
  f->Seek(0, 0);
  char buf[5];
  auto [n, err2] = f->Read(buf);
  EXPECT_EQ(std::string(buf, n), "hello");
  EXPECT_FALSE(err2);
}

using AssetsDeathTest = ::testing::Test;

// googletest runs suites whose names end in DeathTest before the others, so the name matters.
TEST(AssetsDeathTest, InternalFaultsStopTheProgram) {
  // In this style the child process runs the test binary again instead of continuing from a bare
  // fork, which avoids trouble with threads alive in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string label;
    std::string member;
    std::string wantMessage;
  };
  // The gzip header is read during Open, so a bad header ends the program there. Damage behind a
  // good header is left to Read to report, as the AssetsDamaged tests show. The short case keeps 5
  // of the header's 10 bytes.
  const std::vector<Case> cases = {
      {"not gzip", "plain text, not gzip", "unexpected error reading own gzip compressed bytes: gzip: invalid header"},
      {"empty", "", "unexpected error reading own gzip compressed bytes: unexpected EOF"},
      {"short header", Gzip("x").substr(0, 5), "unexpected error reading own gzip compressed bytes: unexpected EOF"},
  };
  for (const Case& c : cases) {
    FS fs(At(0, 0, 0, 0), {{"t", At(0, 0, 0, 0), c.member, 1}});
    // The expected message is matched as a regular expression against the child's standard error,
    // so special characters in a new message would need escaping.
    EXPECT_EXIT(fs.Open("t"), ::testing::ExitedWithCode(2), "panic: " + c.wantMessage) << c.label;
  }
  auto f = MustOpen(Assets(), kChi);
  EXPECT_EXIT(f->Seek(0, 3), ::testing::ExitedWithCode(2), "panic: invalid whence value: 3");
}

}  // namespace
}  // namespace quarn::assets
