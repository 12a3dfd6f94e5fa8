// Orthonormalisation of a block of corrections against the Davidson space:
// whichever way it goes (one combination from the known projections and Gram
// matrix, or explicit rounds), the result is orthonormal, orthogonal to V,
// spans what the corrections have outside V, and the carried rows HVt are the
// new entries ⟨HV_i|w_j⟩ of the projected matrix. Checked against sums taken
// here in long double, for ordinary corrections, corrections that lie almost
// inside V, and corrections that are almost linearly dependent.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "hamiltonian/kokkos_runtime.hpp"
#include "solvers/davidson_block.hpp"

namespace vantrel {
namespace {

namespace dv = detail::davidson;
using C = Kokkos::complex<double>;
using View = VectorViewT<double>;
using LD = std::complex<long double>;

constexpr std::size_t kN = 700, kM = 12, kB = 5;

LD inner(const View& a, const View& b) {
  LD s = 0;
  for (std::size_t e = 0; e < a.extent(0); ++e)
    s += std::conj(LD(a(e).real(), a(e).imag())) * LD(b(e).real(), b(e).imag());
  return s;
}

// v ← v − Σ_q q⟨q|v⟩ over the list, twice, then v/‖v‖ (in long double)
void orthonormalise(const std::vector<View>& basis, View& v) {
  for (int pass = 0; pass < 2; ++pass)
    for (const View& q : basis) {
      const LD g = inner(q, v);
      for (std::size_t e = 0; e < kN; ++e) {
        const LD x = LD(v(e).real(), v(e).imag()) - g * LD(q(e).real(), q(e).imag());
        v(e) = C(double(x.real()), double(x.imag()));
      }
    }
  const long double n = std::sqrt(inner(v, v).real());
  for (std::size_t e = 0; e < kN; ++e) v(e) = C(double(v(e).real() / n), double(v(e).imag() / n));
}

struct Fixture {
  std::vector<std::vector<std::complex<double>>> A;  // a Hermitian matrix, A[r][c]
  std::vector<View> V, HV;
  detail::HermitianMatrix<double> G;  // ⟨V_i|HV_j⟩

  Fixture() {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g;
    A.assign(kN, std::vector<std::complex<double>>(kN));
    for (std::size_t r = 0; r < kN; ++r)
      for (std::size_t c = r; c < kN; ++c) {
        const std::complex<double> z = r == c ? std::complex<double>(g(rng), 0) : std::complex<double>(g(rng), g(rng));
        A[r][c] = z;
        A[c][r] = std::conj(z);
      }
    for (std::size_t i = 0; i < kM; ++i) {
      View v("v", kN);
      for (std::size_t e = 0; e < kN; ++e) v(e) = C(g(rng), g(rng));
      orthonormalise(V, v);
      V.push_back(v);
      HV.push_back(times_A(v));
    }
    G.assign(kM, std::vector<std::complex<double>>(kM));
    for (std::size_t i = 0; i < kM; ++i)
      for (std::size_t j = 0; j < kM; ++j) {
        const LD z = inner(V[i], HV[j]);
        G[i][j] = std::complex<double>(double(z.real()), double(z.imag()));
      }
  }

  View times_A(const View& v) const {
    View out("Av", kN);
    for (std::size_t r = 0; r < kN; ++r) {
      LD s = 0;
      for (std::size_t c = 0; c < kN; ++c) s += LD(A[r][c]) * LD(v(c).real(), v(c).imag());
      out(r) = C(double(s.real()), double(s.imag()));
    }
    return out;
  }
};

// t_p = Σ_i a_pi·V_i + scale·(random), with t_p for p ≥ 1 optionally near t_0
std::vector<View> corrections(const Fixture& f, double inside, double outside, double dependence, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<View> T;
  for (std::size_t p = 0; p < kB; ++p) {
    View t("t", kN);
    for (std::size_t e = 0; e < kN; ++e) t(e) = C(outside * g(rng), outside * g(rng));
    for (std::size_t i = 0; i < kM; ++i) {
      const C a(inside * g(rng), inside * g(rng));
      for (std::size_t e = 0; e < kN; ++e) t(e) += a * f.V[i](e);
    }
    if (dependence > 0 && p > 0)
      for (std::size_t e = 0; e < kN; ++e) t(e) = T[0](e) + C(dependence * g(rng), dependence * g(rng));
    T.push_back(t);
  }
  return T;
}

struct Case {
  const char* name;
  double inside, outside, dependence;
  bool known_gram;
  double span_tolerance;  // relative part of a correction (outside V) that may be left out
};

TEST(DavidsonBlock, OrthonormalisationAgainstTheSpace) {
  detail::ensure_kokkos_initialized();
  const Fixture f;
  const std::vector<Case> cases = {
      {"ordinary corrections, one combination", 1.0, 1.0, 0.0, true, 1e-12},
      {"ordinary corrections, explicit rounds", 1.0, 1.0, 0.0, false, 1e-12},
      {"almost inside V", 1.0, 1e-7, 0.0, true, 1e-8},
      {"almost dependent", 1.0, 1.0, 1e-4, true, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<View> T = corrections(f, c.inside, c.outside, c.dependence, 5);
    std::vector<View> copies;  // T is consumed: keep the originals apart
    for (const View& t : T) {
      View k("keep", kN);
      for (std::size_t e = 0; e < kN; ++e) k(e) = t(e);
      copies.push_back(k);
    }
    dv::Projections known;
    known.C.resize(kM * kB);
    known.HVt.resize(kM * kB);
    for (std::size_t i = 0; i < kM; ++i)
      for (std::size_t p = 0; p < kB; ++p) {
        const LD cv = inner(f.V[i], T[p]), ev = inner(f.HV[i], T[p]);
        known.C[i * kB + p] = {double(cv.real()), double(cv.imag())};
        known.HVt[i * kB + p] = {double(ev.real()), double(ev.imag())};
      }
    if (c.known_gram) {
      known.gram.resize(kB * kB);
      for (std::size_t p = 0; p < kB; ++p)
        for (std::size_t q = 0; q < kB; ++q) {
          const LD s = inner(T[p], T[q]);
          known.gram[p * kB + q] = {double(s.real()), double(s.imag())};
        }
    }
    known.tracked = true;
    dv::VectorPool<double> pool(kN);
    dv::orthonormalise_against(f.V, f.G, pool, T, dv::norm_floor<double>(), known);
    ASSERT_FALSE(T.empty());

    for (std::size_t j = 0; j < T.size(); ++j) {
      for (std::size_t i = 0; i < kM; ++i) EXPECT_LT(std::abs(inner(f.V[i], T[j])), 1e-13L) << "V_" << i << ", w_" << j;
      for (std::size_t l = 0; l < T.size(); ++l)
        EXPECT_LT(std::abs(inner(T[l], T[j]) - LD(l == j ? 1 : 0)), 1e-13L) << "w_" << l << ", w_" << j;
    }
    if (known.tracked)  // the rows carried along are the projected matrix's new entries
      for (std::size_t i = 0; i < kM; ++i)
        for (std::size_t j = 0; j < T.size(); ++j) {
          const LD want = inner(f.HV[i], T[j]);
          const LD got(known.HVt[i * T.size() + j].real(), known.HVt[i * T.size() + j].imag());
          EXPECT_LT(std::abs(got - want), 1e-11L) << "HVt[" << i << "][" << j << "]";
        }
    // Each correction's part outside V lies in span W.
    for (std::size_t p = 0; p < kB; ++p) {
      std::vector<LD> outside(kN);
      for (std::size_t e = 0; e < kN; ++e) outside[e] = LD(copies[p](e).real(), copies[p](e).imag());
      auto remove_along = [&](const View& q) {
        LD g = 0;
        for (std::size_t e = 0; e < kN; ++e) g += std::conj(LD(q(e).real(), q(e).imag())) * outside[e];
        for (std::size_t e = 0; e < kN; ++e) outside[e] -= g * LD(q(e).real(), q(e).imag());
      };
      for (const View& v : f.V) remove_along(v);
      long double before = 0, after = 0;
      for (const LD& z : outside) before += std::norm(z);
      for (const View& w : T) remove_along(w);
      for (const LD& z : outside) after += std::norm(z);
      EXPECT_LE(std::sqrt(after), c.span_tolerance * std::sqrt(before)) << "correction " << p;
    }
  }
}

}  // namespace
}  // namespace vantrel
