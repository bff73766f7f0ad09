// libFuzzer target: output file names. The input is a template file name,
// rendered against the context record as the encoder renders it (with the
// function map, ".tmpl" cut off); every name the plug-in would hand to
// protoc must stay inside protoc's output directory: relative, no ".."
// or empty element, no NUL. A name the check lets through that escapes, or
// one it refuses without reason, is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "big_stack.h"
#include "harness.h"

namespace {

// The same rule written another way: under a directory, the name cleaned
// lexically must stay inside it and name the same file (cleaning may drop
// "." elements only: a ".." or an empty element changes the file).
bool StaysInside(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos || name[0] == '/') return false;
  std::string plain;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string elem = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (elem.empty() || elem == "..") return false;
    if (elem != ".") plain += (plain.empty() ? "" : "/") + elem;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string cleaned = quarn::base::CleanPath("/out/" + name);
  return cleaned == (plain.empty() ? "/out" : "/out/" + plain);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quarn::fuzz::Templates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quarn::fuzz::RunOnBigStack([&] {
    const auto& d = quarn::fuzz::Templates();
    quarn::tmpl::Template t{std::string(text)};
    if (t.Funcs(d.funcs)) quarn::fuzz::Broken("the function map does not install");
    std::string rendered;
    if (t.Parse(text) || t.Execute(d.ast, rendered)) {
      quarn::fuzz::ClearStore();
      return;
    }
    quarn::fuzz::ClearStore();
    std::string name = rendered.size() >= 5 ? rendered.substr(0, rendered.size() - 5) : std::string();
    bool refused = quarn::base::UnsafeOutputName(name) != nullptr;
    if (!refused && !StaysInside(name)) quarn::fuzz::Broken("an output name that leaves the output directory passed");
    if (refused && StaysInside(name)) quarn::fuzz::Broken("a plain relative output name was refused");
  });
  return 0;
}
