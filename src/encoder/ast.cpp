#include "encoder/ast.h"

#include <google/protobuf/descriptor.pb.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "protoval/protoval.h"
#include "value/func.h"

namespace quarn::encoder {
namespace {

using value::FieldOptions;
using value::RecordBuilder;

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil LocalCivil(const Time& t) {
  int64_t secs = t.unixNanos / 1000000000;
  if (t.unixNanos % 1000000000 < 0) secs--;
  std::time_t shifted = static_cast<std::time_t>(secs + t.offsetSeconds);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t Fraction(const Time& t) {
  int64_t f = t.unixNanos % 1000000000;
  return f < 0 ? f + 1000000000 : f;
}

// ".123" for 123000000 ns: nine digits with trailing zeros dropped; "" for 0.
std::string FractionText(int64_t nanos) {
  if (nanos == 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  return s;
}

}  // namespace

Time Time::Now() {
  auto now = std::chrono::system_clock::now();
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  Time t;
  t.unixNanos = ns;
  t.offsetSeconds = static_cast<int32_t>(tm.tm_gmtoff);
  t.zone = tm.tm_zone ? tm.tm_zone : "";
  return t;
}

std::string Time::String() const {
  Civil c = LocalCivil(*this);
  int off = offsetSeconds;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  std::string s = buf;
  s += FractionText(Fraction(*this));
  std::snprintf(buf, sizeof buf, " %c%02d%02d", sign, off / 3600, off / 60 % 60);
  s += buf;
  if (!zone.empty()) {
    s += ' ';
    s += zone;
  }
  return s;
}

std::string Time::Rfc3339Nano() const {
  Civil c = LocalCivil(*this);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  std::string s = buf;
  s += FractionText(Fraction(*this));
  if (offsetSeconds == 0) {
    s += 'Z';
  } else {
    int off = offsetSeconds;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
    s += buf;
  }
  return s;
}

const value::Type* TimeType() {
  static const value::Type* type = [] {
    return RecordBuilder<Time>("time.Time")
        .Method("String", [](const Time& t) { return t.String(); })
        .Json([](const value::Value& v, std::string& out, std::string&) {
          const Time* t = static_cast<const Time*>(v.HostPtr());
          out += '"';
          out += t->Rfc3339Nano();
          out += '"';
          return true;
        })
        .Build();
  }();
  return type;
}

const value::Type* AstType() {
  static const value::Type* type = [] {
    namespace pb = google::protobuf;
    const value::Type* fileType = protoval::TypeOf(pb::FileDescriptorProto::descriptor());
    const value::Type* serviceType = protoval::TypeOf(pb::ServiceDescriptorProto::descriptor());
    const value::Type* enumList = value::SliceOf(protoval::TypeOf(pb::EnumDescriptorProto::descriptor()));
    return RecordBuilder<Ast>("main.Ast")
        .Field("BuildDate", &Ast::BuildDate, TimeType(), FieldOptions{"build-date"})
        .Field("BuildHostname", &Ast::BuildHostname, FieldOptions{"build-hostname"})
        .Field("BuildUser", &Ast::BuildUser, FieldOptions{"build-user"})
        .Field("GoPWD", &Ast::GoPWD, FieldOptions{"go-pwd", true})
        .Field("PWD", &Ast::PWD, FieldOptions{"pwd"})
        .Field("Debug", &Ast::Debug, FieldOptions{"debug"})
        .Field("DestinationDir", &Ast::DestinationDir, FieldOptions{"destination-dir"})
        .Field("File", &Ast::File, fileType, FieldOptions{"file"})
        .Field("RawFilename", &Ast::RawFilename, FieldOptions{"raw-filename"})
        .Field("Filename", &Ast::Filename, FieldOptions{"filename"})
        .Field("TemplateDir", &Ast::TemplateDir, FieldOptions{"template-dir"})
        .Field("Service", &Ast::Service, serviceType, FieldOptions{"service"})
        .Field("Enum", &Ast::Enum, enumList, FieldOptions{"enum"})
        .Build();
  }();
  return type;
}

value::Value AstValue(Ast ast) { return RecordBuilder<Ast>::Own(AstType(), std::move(ast)); }

}  // namespace quarn::encoder
