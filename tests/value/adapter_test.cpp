#include <gtest/gtest.h>

#include "value/func.h"

namespace quarn::value {
namespace {

TEST(Adapter, DerivesSignature) {
  Value f = MakeFunc("trimSuffix", [](std::string suffix, std::string s) { return s; });
  EXPECT_EQ(f.type()->name(), "func(string, string) string");
}

}  // namespace
}  // namespace quarn::value

namespace quarn::value {
namespace {

struct Rec {
  std::string name;
  int64_t n = 0;
  std::vector<std::string> tags;
};

TEST(Record, BuildsHostStruct) {
  const Type* t = RecordBuilder<Rec>("main.Rec")
                      .Field("Name", &Rec::name, {"name", true})
                      .Field("N", &Rec::n)
                      .Field("Tags", &Rec::tags)
                      .Method("Hello", [](const Rec& r, std::string x, Variadic<Value> rest) { return r.name + x; })
                      .PointerMethod("Count", [](const Rec& r) -> Result<int> { return Error{"no"}; })
                      .Build();
  Value v = RecordBuilder<Rec>::Own(t, Rec{"a", 2, {"x"}});
  EXPECT_EQ(v.Field(0).AsString(), "a");
  EXPECT_EQ(t->fields().size(), 3u);
  EXPECT_EQ(t->name(), "main.Rec");
}

}  // namespace
}  // namespace quarn::value
