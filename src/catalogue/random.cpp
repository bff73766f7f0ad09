// Random values from a cryptographically strong source, bcrypt hashes, and
// exact decimal arithmetic for the floating functions.
#include <crypt.h>
#include <gmp.h>
#include <openssl/rand.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Value;
using value::Variadic;

namespace {

// RAND_bytes returns 1 only on success; anything else aborts the call, so no caller goes on with a
// buffer that was not filled.
void RandomBytes(unsigned char* out, std::size_t n) {
  if (n == 0) return;
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw value::Abort("crypto/rand: failed to read random data");
}

// `count` characters drawn uniformly from `alphabet`.
std::string RandomFrom(std::string_view alphabet, Int count) {
  if (count < 0) throw value::Abort("Requested random string length " + std::to_string(count) + " is less than 0.");
  std::string out;
  out.reserve(static_cast<std::size_t>(count));
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % alphabet.size();
  unsigned char buf[64];
  while (out.size() < static_cast<std::size_t>(count)) {
    RandomBytes(buf, sizeof buf);
    for (unsigned char b : buf) {
      // For 62 characters the limit is 248. Bytes 248 to 255 are thrown away, since they would
      // give the first eight characters five source bytes each against four for the others.
      if (b >= limit) continue;
      out += alphabet[b % alphabet.size()];
      if (out.size() == static_cast<std::size_t>(count)) break;
    }
  }
  return out;
}

std::string Uuid4() {
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  // Sets version 4 in the high digit of byte 6 and the variant in the top two bits of byte 8, so
  // the third printed group begins with 4 and the fourth with 8, 9, a or b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string Bcrypt(std::string_view password) {
  // bcrypt reads at most 72 bytes and stops at a NUL: longer passwords, or
  // ones with a NUL, would share a hash with others.
  if (password.size() > 72) throw value::Abort("bcrypt: password length exceeds 72 bytes");
  if (password.find('\0') != std::string_view::npos) throw value::Abort("bcrypt: password contains a NUL byte");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 10 means 2^10 rounds. With no random bytes given, the library draws the salt itself.
  // Failure here or below comes back as an empty string.
  if (crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  struct crypt_data data {};
  std::string pw(password);
  const char* hash = crypt_rn(pw.c_str(), salt, &data, sizeof data);
  if (hash == nullptr || hash[0] == '*') return {};
  return hash;
}

// An exact decimal m * 10^e.
class Decimal {
 public:
  // Every constructor initializes m_ and the destructor clears it, so the GMP calls can rely on
  // it. There are no move operations; temporaries are copied.
  Decimal() { mpz_init(m_); }
  ~Decimal() { mpz_clear(m_); }
  Decimal(const Decimal& o) : e_(o.e_) { mpz_init_set(m_, o.m_); }
  Decimal& operator=(const Decimal& o) {
    mpz_set(m_, o.m_);
    e_ = o.e_;
    return *this;
  }

  // The shortest decimal that reads back as f.
  static Decimal FromFloat(double f) {
    if (std::isnan(f) || std::isinf(f))
      throw value::Abort("Cannot create a Decimal from " + std::string(std::isnan(f) ? "NaN"
                                                                       : f > 0       ? "+Inf"
                                                                                     : "-Inf"));
    std::string s = value::FormatFloat(f, 'e', -1, 64);  // "-d.ddde+XX"
    Decimal d;
    auto epos = s.find('e');
    std::string mant = s.substr(0, epos);
    long exp = std::strtol(s.c_str() + epos + 1, nullptr, 10);
    std::string digits;
    long frac = 0;
    bool seenDot = false;
    for (char c : mant) {
      if (c == '.') {
        seenDot = true;
      } else {
        digits += c;
        if (seenDot) ++frac;
      }
    }
    mpz_set_str(d.m_, digits.c_str(), 10);
    // Each digit after the point lowers the exponent by one: 0.15 is formatted as 1.5e-01, giving
    // m_ = 15 and e_ = -1 - 1 = -2. A minus sign travels in digits, where mpz_set_str reads it.
    d.e_ = exp - frac;
    return d;
  }

  double ToFloat() const {
    char* digits = mpz_get_str(nullptr, 10, m_);
    std::string s = std::string(digits) + "e" + std::to_string(e_);
    void (*freefunc)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(digits, std::strlen(digits) + 1);
    return std::strtod(s.c_str(), nullptr);
  }

  static Decimal Add(const Decimal& a, const Decimal& b, bool subtract) {
    // Align changes its arguments, hence the copies. 0.1 + 0.2 becomes 3 * 10^-1 here, where plain
    // doubles would give 0.30000000000000004.
    Decimal x = a, y = b;
    Align(x, y);
    Decimal r;
    r.e_ = x.e_;
    if (subtract) mpz_sub(r.m_, x.m_, y.m_);
    else mpz_add(r.m_, x.m_, y.m_);
    return r;
  }

  static Decimal Mul(const Decimal& a, const Decimal& b) {
    Decimal r;
    mpz_mul(r.m_, a.m_, b.m_);
    r.e_ = a.e_ + b.e_;
    return r;
  }

  // a / b rounded half away from zero to `places` decimal places.
  static Decimal Div(const Decimal& a, const Decimal& b, long places) {
    if (mpz_sgn(b.m_) == 0) throw value::Abort("decimal division by 0");
    // q = a.m * 10^(a.e - b.e + places) / b.m, as an integer of exponent -places.
    mpz_t num, den, q, r, twice;
    mpz_inits(num, den, q, r, twice, nullptr);
    mpz_set(num, a.m_);
    mpz_abs(den, b.m_);
    // A negative shift scales den instead, as integers have no negative powers of 10. 1 / 1e20 to
    // 16 places has shift -4 and den 10^4, so the result is 0.
    long shift = a.e_ - b.e_ + places;
    if (shift >= 0) {
      mpz_ui_pow_ui(q, 10, static_cast<unsigned long>(shift));
      mpz_mul(num, num, q);
    } else {
      mpz_ui_pow_ui(q, 10, static_cast<unsigned long>(-shift));
      mpz_mul(den, den, q);
    }
    // Moves the sign of b into num. den then stays positive, as the comparison with twice needs,
    // and num alone carries the sign of the quotient.
    if (mpz_sgn(b.m_) < 0) mpz_neg(num, num);
    mpz_tdiv_qr(q, r, num, den);
    mpz_abs(twice, r);
    mpz_mul_ui(twice, twice, 2);
    // 2 / 3 to 16 places leaves remainder 2; doubled, 4 >= 3, so the last digit goes from 6 to 7.
    // The sign comes from num because q may be 0 and have lost it.
    if (mpz_cmp(twice, den) >= 0) {
      if (mpz_sgn(num) < 0) mpz_sub_ui(q, q, 1);
      else mpz_add_ui(q, q, 1);
    }
    Decimal out;
    mpz_set(out.m_, q);
    out.e_ = -places;
    mpz_clears(num, den, q, r, twice, nullptr);
    return out;
  }

 private:
  // The side with the larger exponent is scaled up, which stays exact: for 1.5 and 2, 2 * 10^0
  // becomes 20 * 10^-1. Scaling the other way would need a division.
  static void Align(Decimal& x, Decimal& y) {
    Decimal& hi = x.e_ > y.e_ ? x : y;
    long lo = std::min(x.e_, y.e_);
    if (hi.e_ == lo) return;
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(hi.e_ - lo));
    mpz_mul(hi.m_, hi.m_, p);
    mpz_clear(p);
    hi.e_ = lo;
  }

  mpz_t m_;
  long e_ = 0;
};

// Arguments pass through double first, so an integer that does not fit a double's 53 bits is
// already rounded before the exact arithmetic starts.
Decimal D(const Value& v) { return Decimal::FromFloat(value::ToFloat64(v)); }

}  // namespace

void AddRandom(Table& m) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kDigits = "0123456789";
  static const std::string kAlnum = std::string(kLetters) + std::string(kDigits);
  static const std::string kAscii = [] {
    std::string s;
    for (char c = ' '; c <= '~'; ++c) s += c;
    return s;
  }();
  Def(m, "randAlphaNum", [](Int n) { return RandomFrom(kAlnum, n); });
  Def(m, "randAlpha", [](Int n) { return RandomFrom(kLetters, n); });
  Def(m, "randAscii", [](Int n) { return RandomFrom(kAscii, n); });
  Def(m, "randNumeric", [](Int n) { return RandomFrom(kDigits, n); });
  Def(m, "randBytes", [](Int n) {
    if (n < 0) throw value::Abort("runtime error: makeslice: len out of range");
    std::string b(static_cast<std::size_t>(n), '\0');
    RandomBytes(reinterpret_cast<unsigned char*>(b.data()), b.size());
    return base::Base64Encode(b);
  });
  Def(m, "uuidv4", [] { return Uuid4(); });
  Def(m, "bcrypt", [](std::string_view s) { return Bcrypt(s); });
  // A colon separates the name from the hash in the result, so a name containing one is refused,
  // with the message returned as the value.
  Def(m, "htpasswd", [](std::string_view user, std::string_view password) {
    if (user.find(':') != std::string_view::npos) return "invalid username: " + std::string(user);
    return std::string(user) + ":" + Bcrypt(password);
  });

  Def(m, "addf", [](Variadic<Value> xs) {
    Decimal sum = Decimal::FromFloat(0);
    for (const Value& x : xs) sum = Decimal::Add(sum, D(x), false);
    return sum.ToFloat();
  });
  Def(m, "add1f", [](const Value& x) { return Decimal::Add(D(x), Decimal::FromFloat(1), false).ToFloat(); });
  Def(m, "subf", [](const Value& a, Variadic<Value> xs) {
    Decimal d = D(a);
    for (const Value& x : xs) d = Decimal::Add(d, D(x), true);
    return d.ToFloat();
  });
  Def(m, "mulf", [](const Value& a, Variadic<Value> xs) {
    Decimal d = D(a);
    for (const Value& x : xs) d = Decimal::Mul(d, D(x));
    return d.ToFloat();
  });
  Def(m, "divf", [](const Value& a, Variadic<Value> xs) {
    Decimal d = D(a);
    // Each division rounds to 16 places before the next, so the result can depend on the order of
    // the divisors; addf, subf and mulf round only at ToFloat.
    for (const Value& x : xs) d = Decimal::Div(d, D(x), 16);
    return d.ToFloat();
  });
}

}  // namespace quarn::catalogue
