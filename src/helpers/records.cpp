/*
 * Describes the HTTP option and Go file records to the template value system and wraps finished
 * instances as template values. Each type description is built once, on first use, and shared by
 * every value made from it. The New functions move their argument into the value, and list fields
 * are computed on access as pointers to elements inside that record. The record's vectors must
 * therefore not change once it is wrapped.
 */
#include "helpers/records.h"

#include "base/quote.h"
#include "value/func.h"

namespace quarn::helpers {

using value::Value;

namespace {

// The type refers to itself: Additional is a list of pointers to the same record, so b.type() is
// used before Build() completes it.
const value::Type* BuildHttpOptionType() {
  value::RecordBuilder<HttpOption> b("helpers.HttpOption");
  const value::Type* list = value::SliceOf(value::PointerTo(b.type()));
  b.Field("Path", &HttpOption::Path)
      .Field("Method", &HttpOption::Method)
      .Field("Body", &HttpOption::Body)
      .Computed("Additional", list, [list, t = b.type()](const HttpOption& o, const Value& self) {
        // The flag decides between a nil list and a real one, not the vector's size.
        if (!o.hasAdditional) return Value::Nil(list);
        std::vector<Value> elems;
        elems.reserve(o.Additional.size());
        const value::Type* ptr = value::PointerTo(t);
        // Iterating by reference is essential, since the address of each element is kept. Passing
        // self's owner ties the element to the record that holds it.
        for (const HttpOption& a : o.Additional) elems.push_back(value::HostPointer(ptr, &a, self.Owner()));
        return value::MakeSlice(list, std::move(elems));
      });
  return b.Build();
}

// Serves both Imports and ErrorImports. No imports gives a nil list of the same type; otherwise
// the elements point into `imports`, which must belong to the record behind `self`.
Value ImportList(const value::Type* list, const value::Type* importPtr, const std::vector<GoImport>& imports,
                 const Value& self) {
  if (imports.empty()) return Value::Nil(list);
  std::vector<Value> elems;
  elems.reserve(imports.size());
  for (const GoImport& i : imports) elems.push_back(value::HostPointer(importPtr, &i, self.Owner()));
  return value::MakeSlice(list, std::move(elems));
}

const value::Type* BuildGoFileType() {
  // The import type is built first because the list fields of the file record need its pointer
  // type.
  value::RecordBuilder<GoImport> imp("helpers.GoImport");
  imp.Field("Name", &GoImport::Name).Field("Path", &GoImport::Path);
  const value::Type* list = value::SliceOf(value::PointerTo(imp.Build()));
  const value::Type* importPtr = value::PointerTo(imp.type());

  value::RecordBuilder<GoFilePlan> b("helpers.GoFile");
  b.Field("ImportPath", &GoFilePlan::importPath)
      .Computed("Imports", list,
                [list, importPtr](const GoFilePlan& p, const Value& self) {
                  return ImportList(list, importPtr, p.imports, self);
                })
      .Computed("ErrorImports", list,
                [list, importPtr](const GoFilePlan& p, const Value& self) {
                  return ImportList(list, importPtr, p.errorImports, self);
                })
      .Computed("ErrorTypes", value::SliceOf(value::StringType()),
                [](const GoFilePlan& p, const Value&) {
                  const value::Type* strings = value::SliceOf(value::StringType());
                  if (p.errorTypes.empty()) return Value::Nil(strings);
                  std::vector<Value> elems;
                  for (const std::string& t : p.errorTypes) elems.push_back(Value::String(t));
                  return value::MakeSlice(strings, std::move(elems));
                })
      .Method("Type",
              [](const GoFilePlan& p, std::string_view name) {
                // An unknown name stops with an error that quotes it, so Type is only asked about
                // messages the plan knows.
                if (!p.Knows(name)) throw value::Abort("no message " + base::Quote(name) + " in the request");
                return p.Type(name);
              })
      .Method("Service", [](const GoFilePlan& p, std::string_view name) { return p.Service(name); })
      .Method("Local",
              [](const GoFilePlan& p, const Value& used, std::string base) {
                // `used` is declared as an empty interface and arrives as a raw template value, so
                // it is converted to a string list here.
                return p.Local(value::ToStringList(used), std::move(base));
              },
              {.params = {value::EmptyInterface(), nullptr}});
  return b.Build();
}

}  // namespace

const value::Type* GoFileType() {
  // The static is initialised once, even with concurrent callers, so all GoFile values share one
  // type pointer.
  static const value::Type* t = BuildGoFileType();
  return t;
}

Value NewGoFile(GoFilePlan plan) { return value::RecordBuilder<GoFilePlan>::OwnPointer(GoFileType(), std::move(plan)); }

const value::Type* HttpOptionType() {
  static const value::Type* t = BuildHttpOptionType();
  return t;
}

Value NewHttpOption(HttpOption o) {
  return value::RecordBuilder<HttpOption>::OwnPointer(HttpOptionType(), std::move(o));
}

}  // namespace quarn::helpers
