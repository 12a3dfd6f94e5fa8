// The one instruction-set decision of the library: what VANTREL_ISA accepts
// and refuses, the scoped override of the tests, every kernel's choice
// following it, and every form giving the plain form's bits.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hamiltonian/kokkos_runtime.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/strip_kernels.hpp"
#include "base/instruction_set.hpp"
#include "linalg/tridiagonal.hpp"
#include "solvers/hermitian_jacobi.hpp"

namespace vantrel {
namespace {

using detail::InstructionSet;
constexpr InstructionSet kAllSets[] = {InstructionSet::Plain, InstructionSet::Avx2, InstructionSet::Avx512};

std::vector<InstructionSet> sets_this_processor_runs() {
  std::vector<InstructionSet> sets;
  for (InstructionSet set : kAllSets)
    if (detail::runs_instruction_set(set)) sets.push_back(set);
  return sets;
}

// The text of the refusal of VANTREL_ISA=value ("" when accepted).
std::string refusal(const char* value) {
  try {
    detail::instruction_set_from(value);
    return "";
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
}

TEST(InstructionSet, EnvironmentNamesASetTheProcessorRuns) {
  const auto runs = sets_this_processor_runs();
  ASSERT_EQ(runs.front(), InstructionSet::Plain);  // every processor runs the plain code
  // unset or empty: the widest the processor runs
  EXPECT_EQ(detail::instruction_set_from(nullptr), runs.back());
  EXPECT_EQ(detail::instruction_set_from(""), runs.back());
  for (InstructionSet set : kAllSets) {
    const char* name = detail::instruction_set_name(set);
    if (detail::runs_instruction_set(set)) {
      EXPECT_EQ(detail::instruction_set_from(name), set) << name;
    } else {  // refused, naming the value and what the processor runs
      const std::string text = refusal(name);
      EXPECT_NE(text.find(std::string("VANTREL_ISA=\"") + name + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("this processor does not run"), std::string::npos) << text;
      EXPECT_NE(text.find("plain"), std::string::npos) << text;
    }
  }
  for (const char* unknown : {"AVX2", "sse4", "avx-512", "avx512 ", "native"}) {
    const std::string text = refusal(unknown);
    EXPECT_EQ(text, std::string("VANTREL_ISA=\"") + unknown +
                        "\" names no instruction set; the accepted values are plain, avx2 and avx512");
  }
}

TEST(InstructionSet, ScopedOverrideForcesEveryKernelAndRestores) {
  const InstructionSet before = detail::instruction_set();
  for (InstructionSet set : sets_this_processor_runs()) {
    {
      const detail::ScopedInstructionSet forced(set);
      EXPECT_EQ(detail::instruction_set(), set);
      const bool avx512 = set == InstructionSet::Avx512;
      // the AVX-512-only kernels, and the Jacobi rotations with all three forms
      EXPECT_EQ(detail::linalg::reflect_block_for_this_processor<double>() ==
                    &detail::linalg::reflect_block<double>, !avx512);
      EXPECT_EQ(detail::jacobi::screen_loops_for_this_processor<float>().scan == &detail::jacobi::scan_plain<float>,
                !avx512);
#if defined(__x86_64__)
      EXPECT_EQ(detail::jacobi::rotate_block_for_this_processor<double>() ==
                    &detail::jacobi::rotate_block_avx2<double>, set == InstructionSet::Avx2);
#endif
      EXPECT_EQ(detail::jacobi::rotate_block_for_this_processor<double>() ==
                    &detail::jacobi::rotate_block_plain<double>, set == InstructionSet::Plain);
    }
    EXPECT_EQ(detail::instruction_set(), before);
  }
  for (InstructionSet set : kAllSets)
    if (!detail::runs_instruction_set(set)) {
      EXPECT_THROW(detail::ScopedInstructionSet{set}, std::invalid_argument);
    }
}

// Each form is written to give the plain form's bits; under every form this
// processor runs, the tridiagonal and Jacobi eigensystems and the grouped
// dots (on the calling thread and on the team) are those of the plain form.
TEST(InstructionSet, EveryFormGivesThePlainBits) {
  detail::ensure_kokkos_initialized();
  using C = Kokkos::complex<double>;
  using V = VectorViewT<double>;
  std::mt19937_64 rng(31);
  std::normal_distribution<double> normal;
  const int n = 150;  // past one row block of doubles
  std::vector<double> alphas(n), betas(n - 1);
  for (auto& a : alphas) a = normal(rng);
  for (auto& b : betas) b = normal(rng);
  const int m = 37;
  std::vector<std::vector<std::complex<double>>> g(m, std::vector<std::complex<double>>(m));
  for (int i = 0; i < m; ++i) {
    g[i][i] = normal(rng);
    for (int j = i + 1; j < m; ++j) g[j][i] = std::conj(g[i][j] = {normal(rng), normal(rng)});
  }
  std::vector<V> vectors;
  for (std::size_t length : {std::size_t(1001), std::size_t(20001)})  // combine on the calling thread, on the team
    for (int k = 0; k < 9; ++k) {
      V v("v", length);
      for (std::size_t e = 0; e < length; ++e) v(e) = C(normal(rng), normal(rng));
      vectors.push_back(v);
    }

  // everything the forms compute, as raw bytes
  auto outputs = [&] {
    std::string bytes;
    auto add = [&](const auto* data, std::size_t count) {
      bytes.append(reinterpret_cast<const char*>(data), count * sizeof(*data));
    };
    const auto t = detail::linalg::tridiag_eigensystem_full(alphas, betas, n);
    add(t.eigenvalues.data(), t.eigenvalues.size());
    for (const auto& v : t.eigenvectors) add(v.data(), v.size());
    const auto h = detail::hermitian_jacobi_eigensystem(g);
    add(h.eigenvalues.data(), h.eigenvalues.size());
    for (const auto& v : h.eigenvectors) add(v.data(), v.size());
    for (int half = 0; half < 2; ++half) {
      const V& x = vectors[9 * half];
      std::vector<const V*> ys;
      std::vector<V> ts;
      std::vector<V*> tp;
      for (int k = 1; k < 9; ++k) {
        ys.push_back(&vectors[9 * half + k]);
        V copy("t", x.extent(0));
        Kokkos::deep_copy(copy, vectors[9 * half + k]);
        ts.push_back(copy);
      }
      for (V& v : ts) tp.push_back(&v);
      std::vector<C> dots, axpy_dots;
      kernels::multi_dot(x, ys, dots);
      kernels::axpy_multi_dot(std::vector<C>(8, C(0.5, -0.25)), x, tp, x, axpy_dots);
      const C single = kernels::axpy_dot(C(-1.5, 0.75), x, ts[0], ts[1]);
      std::vector<V> outs{V("out", x.extent(0))};
      kernels::block_combine<false, double>(std::vector<std::vector<C>>{std::vector<C>(8, C(0.125, 2.0))}, ys, {&outs[0]});
      add(dots.data(), dots.size());
      add(axpy_dots.data(), axpy_dots.size());
      add(&single, 1);
      for (const V& v : ts) add(v.data(), v.extent(0));
      add(outs[0].data(), outs[0].extent(0));
    }
    return bytes;
  };

  std::string plain;
  {
    const detail::ScopedInstructionSet forced(InstructionSet::Plain);
    plain = outputs();
  }
  for (InstructionSet set : sets_this_processor_runs()) {
    const detail::ScopedInstructionSet forced(set);
    EXPECT_TRUE(outputs() == plain) << "form " << detail::instruction_set_name(set);
  }
}

}  // namespace
}  // namespace vantrel
