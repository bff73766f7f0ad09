#include "helpers/records.h"

#include "value/func.h"

namespace quarn::helpers {

using value::Value;

namespace {

const value::Type* BuildHttpOptionType() {
  value::RecordBuilder<HttpOption> b("helpers.HttpOption");
  const value::Type* list = value::SliceOf(value::PointerTo(b.type()));
  b.Field("Path", &HttpOption::Path)
      .Field("Method", &HttpOption::Method)
      .Field("Body", &HttpOption::Body)
      .Computed("Additional", list, [list, t = b.type()](const HttpOption& o, const Value& self) {
        if (!o.hasAdditional) return Value::Nil(list);
        std::vector<Value> elems;
        elems.reserve(o.Additional.size());
        const value::Type* ptr = value::PointerTo(t);
        for (const HttpOption& a : o.Additional) elems.push_back(value::HostPointer(ptr, &a, self.Owner()));
        return value::MakeSlice(list, std::move(elems));
      });
  return b.Build();
}

}  // namespace

const value::Type* HttpOptionType() {
  static const value::Type* t = BuildHttpOptionType();
  return t;
}

Value NewHttpOption(HttpOption o) { return value::RecordBuilder<HttpOption>::OwnPointer(HttpOptionType(), std::move(o)); }

}  // namespace quarn::helpers
