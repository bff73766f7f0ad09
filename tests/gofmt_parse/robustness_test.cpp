// Hostile input: deep nesting, long lines, NUL bytes and invalid UTF-8 give
// their result or syntax error, never a crash or a hang.
#include <gtest/gtest.h>

#include <string>

#include "gofmt/parser.h"
#include "support/stack.h"

namespace quarn::gofmt {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUARN_SANITIZE_THREAD)
constexpr bool kLargeFrames = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kLargeFrames = true;
#else
constexpr bool kLargeFrames = false;
#endif
#else
constexpr bool kLargeFrames = false;
#endif

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct NestCase {
  std::string name;
  std::string open, inner, close;  // one level is open ... close
  std::string prefix, suffix;
};

const NestCase kNestCases[] = {
    {"parens", "(", "1", ")", "package p\nvar x = ", "\n"},
    {"blocks", "{", "", "}", "package p\nfunc f() {", "}\n"},
    {"literals", "{", "", "}", "package p\nvar x = T", "\n"},
    {"calls", "f(", "x", ")", "package p\nvar x = ", "\n"},
    {"unary", "!", "x", "", "package p\nvar x = ", "\n"},
    {"pointers", "*", "int", "", "package p\nvar x ", "\n"},
    {"slices", "[]", "int", "", "package p\nvar x ", "\n"},
    {"channels", "chan ", "int", "", "package p\nvar x ", "\n"},
    {"func literals", "func() { _ = ", "1", "}", "package p\nvar x = ", "\n"},
    {"else if", " else if a {}", "", "", "package p\nfunc f() { if a {}", "}\n"},
    // Flat chains build trees as deep as they are long.
    {"binary chain", "a + ", "a", "", "package p\nvar x = ", "\n"},
    {"selector chain", ".b", "", "", "package p\nvar x = a", "\n"},
    {"call chain", "()", "", "", "package p\nvar x = f", "\n"},
};

// Runs `f` on a thread with the 256 MiB stack the plug-in and quarn-gofmt
// format on.
void OnLargeStack(void (*f)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{256} << 20);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  reinterpret_cast<void (*)()>(p)();
                  return nullptr;
                },
                reinterpret_cast<void*>(f)),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Nested(const NestCase& c, int depth) {
  return c.prefix + Repeat(c.open, depth) + c.inner + Repeat(c.close, depth) + c.suffix;
}

TEST(Robustness, DeepNestingIsASyntaxErrorNotACrash) {
  for (const NestCase& c : kNestCases) {
    // Moderate nesting parses; far beyond the limit it is an error.
    ParseResult ok = ParseFile(Nested(c, 1000));
    EXPECT_TRUE(ok.ok) << c.name << ": " << ok.error.Text();
    ParseResult deep = ParseFile(Nested(c, 3 * kMaxNesting));
    EXPECT_FALSE(deep.ok) << c.name;
    EXPECT_EQ(deep.error.message, "exceeded max nesting depth") << c.name;
  }
  // Exactly at the limit, one level per block, on a stack as large as the
  // formatter's callers give it. Sanitizer frames are larger: there the
  // stack check may stop the descent first, with the same error.
  OnLargeStack([] {
    ParseResult at_limit = ParseFile(Nested(kNestCases[1], kMaxNesting - 1));
    if (kLargeFrames && !at_limit.ok) {
      EXPECT_EQ(at_limit.error.message, "exceeded max nesting depth");
    } else {
      EXPECT_TRUE(at_limit.ok) << at_limit.error.Text();
    }
    EXPECT_FALSE(ParseFile(Nested(kNestCases[1], kMaxNesting + 1)).ok);
  });
}

// On a thread with a small stack, the stack check stops the descent early.
TEST(Robustness, SmallStacksGetAnErrorInsteadOfOverflowing) {
  ParseResult r;
  ASSERT_TRUE(quarn::test::RunOnStack(512 * 1024, [&] { r = ParseFile(Nested(kNestCases[0], kMaxNesting - 10)); }));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.message, "exceeded max nesting depth");
}

// Each gives its own result or its first error as gofmt reports it ("" for
// a result). A long flat expression stops at the nesting limit, whose
// position depends on where the descent stops: only its message is pinned.
TEST(Robustness, OddBytesGiveTheirResultOrError) {
  struct Case {
    const char* name;
    std::string src;
    std::string error;
  };
  const Case cases[] = {
      {"a 1 MiB line", "package p\nvar s = \"" + std::string(1 << 20, 'x') + "\"\n", ""},
      {"a long flat expression", "package p\nvar x = " + Repeat("a + ", 100000) + "a\n", "exceeded max nesting depth"},
      {"NUL bytes", std::string("package p\n\0\0\0", 13), "2:1: illegal character NUL"},
      {"invalid UTF-8", "package p\n\xff\xfe\xfd var x int\n", "2:1: illegal UTF-8 encoding"},
      {"an overlong encoding", "package p\nvar s = `\xc0\x80`\n", "2:10: illegal UTF-8 encoding"},
      {"unterminated comments", "package p\n" + Repeat("/*", 5000), "2:6: expected declaration, found '*'"},
      {"comments within a line", "package p\nvar x = y " + Repeat("/**/ ", 200000) + "+ 1\n", ""},
      {"many line directives", "package p\n" + Repeat("//line f.go:1\nvar x int\n", 20000), ""},
      {"unclosed parameter lists", "package p\n" + Repeat("func f(", 3000), "2:13: expected '(', found f"},
      {"unclosed brackets", "package p\n" + Repeat("var x = [", 3000), "2:10: expected operand, found 'var'"},
      {"unclosed switches", "package p\nfunc f() {\n" + Repeat("\tswitch x.(type) {\n\tcase ", 2000),
       "4:8: expected type, found 'switch'"},
  };
  for (const Case& c : cases) {
    ParseResult r = ParseSource(c.src);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.error.Text();
    } else if (c.error.find(':') == std::string::npos) {
      ASSERT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.error.message, c.error) << c.name;
    } else {
      ASSERT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.error.Text(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace quarn::gofmt
