// The GSSAPI calls of libgit2's Negotiate authentication, resolved from
// Debian's libgssapi_krb5 the first time one is made. GSSAPI has no static
// archive, and linking the shared library would load it and five Kerberos
// libraries into every run of the plug-in (about half a millisecond of
// start-up) for an authentication scheme few template servers ask for.
// Declared here after the GSS-API C bindings, as the library's header is not
// installed; without the library every call fails as GSSAPI itself would.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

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
using gss_ctx_id_t = struct gss_ctx_id_struct*;
using gss_cred_id_t = struct gss_cred_id_struct*;
using gss_channel_bindings_t = struct gss_channel_bindings_struct*;

}  // extern "C"

namespace {

constexpr OM_uint32 kFailure = 13u << 16;  // GSS_S_FAILURE

// A stand-in for the library's name type, which is a variable of the
// library: swapped for the library's own on the way in.
gss_OID_desc hostBasedPlaceholder{0, nullptr};

struct Gss {
  OM_uint32 (*deleteSecContext)(OM_uint32*, gss_ctx_id_t*, gss_buffer_t) = nullptr;
  OM_uint32 (*displayStatus)(OM_uint32*, OM_uint32, int, gss_OID, OM_uint32*, gss_buffer_t) = nullptr;
  OM_uint32 (*importName)(OM_uint32*, gss_buffer_t, gss_OID, gss_name_t*) = nullptr;
  OM_uint32 (*indicateMechs)(OM_uint32*, gss_OID_set*) = nullptr;
  OM_uint32 (*initSecContext)(OM_uint32*, gss_cred_id_t, gss_ctx_id_t*, gss_name_t, gss_OID, OM_uint32, OM_uint32,
                              gss_channel_bindings_t, gss_buffer_t, gss_OID*, gss_buffer_t, OM_uint32*,
                              OM_uint32*) = nullptr;
  OM_uint32 (*releaseBuffer)(OM_uint32*, gss_buffer_t) = nullptr;
  OM_uint32 (*releaseName)(OM_uint32*, gss_name_t*) = nullptr;
  OM_uint32 (*releaseOidSet)(OM_uint32*, gss_OID_set*) = nullptr;
  gss_OID* hostBased = nullptr;
  bool ok = false;
};

template <class F>
bool Resolve(void* lib, const char* symbol, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, symbol));
  return fn != nullptr;
}

// Loaded once, on the first call (a thread-safe local static); never
// unloaded.
const Gss& Lib() {
  static const Gss gss = [] {
    Gss g;
    void* h = dlopen(QUARN_GSSAPI_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return g;
    g.ok = Resolve(h, "gss_delete_sec_context", g.deleteSecContext) &
           Resolve(h, "gss_display_status", g.displayStatus) & Resolve(h, "gss_import_name", g.importName) &
           Resolve(h, "gss_indicate_mechs", g.indicateMechs) & Resolve(h, "gss_init_sec_context", g.initSecContext) &
           Resolve(h, "gss_release_buffer", g.releaseBuffer) & Resolve(h, "gss_release_name", g.releaseName) &
           Resolve(h, "gss_release_oid_set", g.releaseOidSet) & Resolve(h, "GSS_C_NT_HOSTBASED_SERVICE", g.hostBased);
    return g;
  }();
  return gss;
}

OM_uint32 Fail(OM_uint32* minor) {
  if (minor != nullptr) *minor = 0;
  return kFailure;
}

}  // namespace

extern "C" {

gss_OID GSS_C_NT_HOSTBASED_SERVICE = &hostBasedPlaceholder;

OM_uint32 gss_delete_sec_context(OM_uint32* minor, gss_ctx_id_t* ctx, gss_buffer_t out) {
  return Lib().ok ? Lib().deleteSecContext(minor, ctx, out) : Fail(minor);
}

OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 status, int type, gss_OID mech, OM_uint32* context,
                             gss_buffer_t text) {
  return Lib().ok ? Lib().displayStatus(minor, status, type, mech, context, text) : Fail(minor);
}

OM_uint32 gss_import_name(OM_uint32* minor, gss_buffer_t name, gss_OID type, gss_name_t* out) {
  if (!Lib().ok) return Fail(minor);
  if (type == &hostBasedPlaceholder) type = *Lib().hostBased;
  return Lib().importName(minor, name, type, out);
}

OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* mechs) {
  return Lib().ok ? Lib().indicateMechs(minor, mechs) : Fail(minor);
}

OM_uint32 gss_init_sec_context(OM_uint32* minor, gss_cred_id_t cred, gss_ctx_id_t* ctx, gss_name_t target, gss_OID mech,
                               OM_uint32 flags, OM_uint32 time, gss_channel_bindings_t bindings, gss_buffer_t in,
                               gss_OID* actualMech, gss_buffer_t out, OM_uint32* retFlags, OM_uint32* timeRec) {
  if (!Lib().ok) return Fail(minor);
  return Lib().initSecContext(minor, cred, ctx, target, mech, flags, time, bindings, in, actualMech, out, retFlags,
                              timeRec);
}

OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
  return Lib().ok ? Lib().releaseBuffer(minor, buffer) : Fail(minor);
}

OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
  return Lib().ok ? Lib().releaseName(minor, name) : Fail(minor);
}

OM_uint32 gss_release_oid_set(OM_uint32* minor, gss_OID_set* set) {
  return Lib().ok ? Lib().releaseOidSet(minor, set) : Fail(minor);
}

}  // extern "C"
