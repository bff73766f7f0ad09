// libgit2's GSSAPI calls reach Debian's library through the loader of
// src/fetch: the calls Negotiate makes work, and the host-based service name
// type libgit2 passes is the library's own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
using OM_uint32 = uint32_t;
struct gss_OID_desc {
  OM_uint32 length;
  void* elements;
};
using gss_OID = gss_OID_desc*;
struct gss_OID_set_desc {
  size_t count;
  gss_OID elements;
};
using gss_OID_set = gss_OID_set_desc*;
struct gss_buffer_desc {
  size_t length;
  void* value;
};
using gss_buffer_t = gss_buffer_desc*;
using gss_name_t = struct gss_name_struct*;
extern gss_OID GSS_C_NT_HOSTBASED_SERVICE;
OM_uint32 gss_indicate_mechs(OM_uint32*, gss_OID_set*);
OM_uint32 gss_release_oid_set(OM_uint32*, gss_OID_set*);
OM_uint32 gss_import_name(OM_uint32*, gss_buffer_t, gss_OID, gss_name_t*);
OM_uint32 gss_release_name(OM_uint32*, gss_name_t*);
OM_uint32 gss_display_status(OM_uint32*, OM_uint32, int, gss_OID, OM_uint32*, gss_buffer_t);
OM_uint32 gss_release_buffer(OM_uint32*, gss_buffer_t);
}

namespace {

TEST(Gssapi, CallsReachTheLibrary) {
  OM_uint32 minor = 0;
  gss_OID_set mechs = nullptr;
  ASSERT_EQ(gss_indicate_mechs(&minor, &mechs), 0u);
  ASSERT_NE(mechs, nullptr);
  EXPECT_GT(mechs->count, 0u);
  EXPECT_EQ(gss_release_oid_set(&minor, &mechs), 0u);

  char host[] = "HTTP@localhost";
  gss_buffer_desc name{std::strlen(host), host};
  gss_name_t out = nullptr;
  ASSERT_EQ(gss_import_name(&minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &out), 0u);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(gss_release_name(&minor, &out), 0u);

  OM_uint32 context = 0;
  gss_buffer_desc text{0, nullptr};
  EXPECT_EQ(gss_display_status(&minor, 13u << 16, 1, nullptr, &context, &text), 0u);  // GSS_S_FAILURE's text
  EXPECT_GT(text.length, 0u);
  EXPECT_EQ(gss_release_buffer(&minor, &text), 0u);
}

}  // namespace
