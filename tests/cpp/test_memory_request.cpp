// Memory claimed before the work: a total the address space cannot hold is
// refused at once with a message that names the call, the purpose, the total,
// each item with its counts and the cheaper road; the Hamiltonian claims its
// tables this way before its diagonal pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>

#include "base/interrupt.hpp"
#include "base/memory_request.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "hamiltonian/state_lookup.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"

namespace vantrel {
namespace {

std::string refusal(const std::function<void()>& request) {
  try {
    request();
  } catch (const std::bad_alloc& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(MemoryRequest, RefusesWhatCannotBeHeldAndNamesEveryItem) {
  constexpr std::size_t big = std::size_t(1) << 40;
  // 2^40 · 2^20 = 2^60 bytes; the empty item is left out of the text
  EXPECT_EQ(refusal([] {
              detail::claim_memory({"solver_CPU_FP64",
                                    "1099511627776 samples",
                                    {{"sample records", {1, big}, 1u << 20},
                                     {"nothing", {0, big}, 8},
                                     {"Ritz values", {3, 5}, 8}}});
            }),
            "solver_CPU_FP64: not enough memory for 1099511627776 samples: 1152921504606847096 bytes (1.07e+09 GiB) in "
            "all: sample records (1 \u00d7 1099511627776 \u00d7 1048576 bytes), Ritz values (3 \u00d7 5 \u00d7 8 bytes)");
  // as many counts as an item has, no purpose, and the cheaper road last
  EXPECT_EQ(refusal([] {
              detail::claim_memory({"ftlm_sample",
                                    "",
                                    {{"sample records", {big}, 1u << 20}, {"Ritz vectors", {3, 5, 7}, 8}},
                                    "fewer samples"});
            }),
            "ftlm_sample: not enough memory: 1152921504606847816 bytes (1.07e+09 GiB) in all: sample records "
            "(1099511627776 \u00d7 1048576 bytes), Ritz vectors (3 \u00d7 5 \u00d7 7 \u00d7 8 bytes); fewer samples");
  // beyond 2^64 bytes the total is still exact: 3 · 2^63 · 16 = 3 · 2^67
  EXPECT_EQ(refusal([] { detail::claim_memory({"f", "g", {{"vectors", {3, std::size_t(1) << 63}, 16}}}); }),
            "f: not enough memory for g: 442721857769029238784 bytes (4.12e+11 GiB) in all: vectors (3 \u00d7 "
            "9223372036854775808 \u00d7 16 bytes)");
  // beyond 2^128 bytes the text says so instead of wrapping
  EXPECT_EQ(refusal([] { detail::claim_memory({"f", "g", {{"tables", {big, big, big, big}, 8}}}); })
                .rfind("f: not enough memory for g: over 340282366920938463463374607431768211455 bytes (", 0),
            0u);
  EXPECT_NO_THROW(detail::claim_memory({"f", "g", {{"vectors", {4, 1000}, 16}}}));
  EXPECT_NO_THROW(detail::claim_memory({"f", "g", {}}));
}

// A refusal keeps its request, so that an outer call can refuse again under
// its own name and with its own cheaper road.
TEST(MemoryRequest, ARefusalCanBeRenamedByTheOuterCall) {
  try {
    detail::claim_memory({"lanczos", "the stored basis", {{"basis vectors", {std::size_t(1) << 62, 4}, 16}}});
    ADD_FAILURE() << "no refusal";
  } catch (const detail::MemoryRefused& refused) {
    detail::MemoryRequest request = refused.request();
    request.call = "lanczos_ground_state_CPU_FP64";
    request.cheaper = "lanczos_two_pass_CPU_FP64 holds three vectors";
    EXPECT_EQ(detail::MemoryRefused(request).what(),
              std::string("lanczos_ground_state_CPU_FP64: not enough memory for the stored basis: "
                          "295147905179352825856 bytes (2.75e+11 GiB) in all: basis vectors (4611686018427387904 "
                          "\u00d7 4 \u00d7 16 bytes); lanczos_two_pass_CPU_FP64 holds three vectors"));
  }
}

// Every word of a table is counted by hand: Sz = 0 on 12 sites ends at
// 0b111111000000 = 4032, 12 bits split as 6 high and 6 low, so 4032 >> 6 + 1 = 64
// runs of 4 + 8 + 8 bytes; complete and implicit lists need no table.
TEST(MemoryRequest, StateLookupCountsItsRunTables) {
  Sector sz0;
  sz0.sz = {0.0};
  const auto items = detail::StateIndex::memory_items(SpinHalfBasis(12, sz0));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].what, "state lookup runs");
  EXPECT_EQ(items[0].counts, (std::vector<std::size_t>{1, 64}));
  EXPECT_EQ(items[0].bytes, 20u);
  EXPECT_TRUE(detail::StateIndex::memory_items(SpinHalfBasis(12, Sector())).empty());
}

int checks = 0;
void count_check() { ++checks; }

TEST(MemoryRequest, HamiltonianTablesAreRefusedBeforeTheWork) {
  detail::set_interrupt_check(&count_check);
  checks = 0;
  const auto spins = std::make_shared<SpinHalfSite>();
  // Totals beyond a 47-bit address space, so that no overcommitting system grants them.
  const std::string fp64 = refusal([&] {
    fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>(std::make_shared<SpinHalfBasis>(48, Sector()), spins,
                                                models::Heisenberg1D(48, 1.0, 1.0, false), Device());
  });
  // 2^48 states: the diagonal alone, 16 bytes each (J = 1 lies within 2^±16: H works in its own unit)
  EXPECT_EQ(fp64, "MatrixFreeHamiltonianCPU_FP64: not enough memory for a Hamiltonian on 281474976710656 basis "
                  "states: 4503599627370496 bytes (4.19e+06 GiB) in all: diagonal (1 \u00d7 281474976710656 \u00d7 "
                  "16 bytes)");
  const std::string fp32 = refusal([&] {
    fp32::MatrixFreeHamiltonian<Kokkos::Serial>(std::make_shared<SpinHalfBasis>(50, Sector()), spins,
                                                models::TransverseFieldIsing1D(50, 1.0, 1.0, false), Device());
  });
  EXPECT_EQ(fp32.rfind("MatrixFreeHamiltonianSerial_FP32: not enough memory for a Hamiltonian on 1125899906842624 "
                       "basis states: 9007199254740992 bytes",
                       0),
            0u)
      << fp32;
  detail::set_interrupt_check(nullptr);
  EXPECT_EQ(checks, 0);  // refused before the diagonal pass began
}

}  // namespace
}  // namespace vantrel
