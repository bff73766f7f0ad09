// Parsing Go source into the syntax tree of ast.h, with gofmt's syntax
// errors and its handling of fragments.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gofmt/ast.h"
#include "gofmt/token.h"

namespace quarn::gofmt {

// The first syntax error of a parse, by position.
struct SyntaxError {
  Pos pos = kNoPos;
  Position at;          // line and column of pos in the parsed text
  std::string message;  // "expected ';', found 'EOF'"

  // Where gofmt reports the error: `at`, unless a line directive
  // ("//line name:line[:col]") applies; then `filename` is the directive's
  // (cleaned, possibly empty) and `reported` counts from the directive, with
  // column 0 when the directive gave none.
  bool remapped = false;
  std::string filename;
  Position reported;

  // "line:column: message" as go/format reports it ("name:line[:column]:
  // message" under a line directive). gofmt prints it after "file:", except
  // under a directive, where it prints it alone (with the name joined to the
  // file's directory).
  std::string Text() const;
};

// What the parsed text turned out to be.
enum class SourceForm {
  kFile,   // a complete file with a package clause
  kDecls,  // declarations: parsed as "package p;" + text
  kStmts,  // statements: parsed as "package p; func _() {" + text + "\n\n}"
};

// The outcome of a parse. Owns the arena holding the nodes and a copy of
// the text parsed (unless the parse borrowed the text), so it may be moved
// freely; nodes and views stay valid as long as the result lives.
struct ParseResult {
  bool ok = false;
  SyntaxError error;  // when !ok; positions refer to `src`
  // When !ok: how many errors gofmt's parser reports for the text (after
  // its one-per-line and ten-error limits); go/format's error text is the
  // first one followed by " (and N more errors)" when there are more.
  int error_count = 0;
  // When !ok: every error reported, in gofmt's order (`error` is the first).
  std::vector<SyntaxError> errors;

  SourceForm form = SourceForm::kFile;
  // The text actually parsed: the input, or for a fragment the input inside
  // its wrapper (see SourceForm). All positions are offsets into it.
  std::string_view src;
  // Where the input starts and ends within `src` (0 and src.size() for a
  // complete file).
  Pos input_begin = 0;
  Pos input_end = 0;

  LineTable lines;       // of `src`
  File* file = nullptr;  // set when ok; for fragments, the wrapper file
  // For kStmts: the body of the wrapper function "_", whose statements are
  // the fragment's statements.
  BlockStmt* body = nullptr;

  std::unique_ptr<Arena> arena;
};

// Parses a complete Go source file, comments included. With `borrow`, the
// result refers to `src` instead of a copy of it (saving the copy's
// memory): `src` must then outlive the result.
ParseResult ParseFile(std::string_view src, bool borrow = false);

// Parses only the package clause of `src` and the comments before it, on
// its line and up to the next token. The file has no declarations and
// `comments` holds the groups collected.
ParseResult ParsePackageClause(std::string_view src);

// Parses `src` as gofmt does text on standard input: as a complete file;
// when that fails because the text does not begin with a package clause, as
// a list of declarations; when that fails because the text does not begin
// with a declaration, as a list of statements. The error reported is the
// one of the last attempt made. `borrow` as for ParseFile (a fragment's
// result always holds its wrapped copy).
ParseResult ParseSource(std::string_view src, bool borrow = false);

// The deepest nesting of expressions, types and blocks accepted; deeper
// nesting is a syntax error rather than a stack overflow.
inline constexpr int kMaxNesting = 100000;

}  // namespace quarn::gofmt
