/*
 * Describes the Ast struct to the template engine as a record type, built once, and wraps
 * filled-in Ast values under that type so that file name and body templates can be executed
 * against them.
 */
#include "encoder/ast.h"

#include <google/protobuf/descriptor.pb.h>

#include "protoval/protoval.h"
#include "value/func.h"

namespace quarn::encoder {
using value::FieldOptions;
using value::RecordBuilder;

const value::Type* AstType() {
  // A function-local static: the first call builds the type, concurrent first calls wait for it,
  // and every later call returns the same pointer.
  static const value::Type* type = [] {
    namespace pb = google::protobuf;
    // File, Service and Enum are plain value::Value members, so their C++ type does not tell what
    // they hold and the descriptor types are given explicitly. MakeAst builds its null Service and
    // Enum from the same type expressions; change both together.
    const value::Type* fileType = protoval::TypeOf<pb::FileDescriptorProto>();
    const value::Type* serviceType = protoval::TypeOf<pb::ServiceDescriptorProto>();
    const value::Type* enumList = value::SliceOf(protoval::TypeOf<pb::EnumDescriptorProto>());
    return RecordBuilder<Ast>("main.Ast")
        .Field("BuildDate", &Ast::BuildDate, catalogue::TimeType(), FieldOptions{"build-date"})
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

// Taken by value: RenderName passes an lvalue and pays for a copy, RenderBody moves its record in.
value::Value AstValue(Ast ast) { return RecordBuilder<Ast>::Own(AstType(), std::move(ast)); }

}  // namespace quarn::encoder
