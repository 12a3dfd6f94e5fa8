// Python class of one matrix-free Hamiltonian (one precision, one back-end):
//   __init__(basis, site, ops, device=Device())  shares basis and site, copies ops
//   apply(x, /)   → H·x as a new array (x: 1-D, C-contiguous, read only); with
//                   host memory computed directly between x and the result;
//                   x is positional only, its name shows in help() and stubs
//   dimension()   → number of basis states
//   diagonal()    → the diagonal D[i] = ⟨s_i|H|s_i⟩ as a new array
// Basis and site arrive as shared pointers whose control block holds a
// reference to the Python object, so the Hamiltonian (and every copy of it)
// keeps them alive; returned arrays own their storage and outlive it all.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/shared_ptr.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/memory_request.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/basis.hpp"
#include "model/device.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"
#include "python/docs_results.hpp"
#include "python/numpy_arrays.hpp"

namespace vantrel::bindings {

// make() of a result array of n amplitudes; the allocator's refusal becomes
// the MemoryError that names the call and the bytes, like every other claim.
template <class Amplitude, class Make>
auto result_or_refusal(const std::string& call, const char* purpose, std::size_t n, const Make& make) {
  try {
    return make();
  } catch (const detail::MemoryRefused&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw detail::MemoryRefused({call, purpose, {{"the result array", {n}, sizeof(Amplitude)}}});
  }
}

template <class Real, class ExecSpace>
void bind_hamiltonian_class(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  using Hamiltonian = MatrixFreeHamiltonianT<Real, ExecSpace>;
  using Amplitude = std::complex<Real>;

  // "def apply(self, x: <array type>, /) -> <array type>", the array types
  // spelled as nanobind shows them for this precision.
  const std::string apply_signature = "def apply(self, x: " + shown_type<ConstVectorArg<Amplitude>>() +
                                      ", /) -> " + shown_type<NumpyVector<Amplitude>>();

  nb::class_<Hamiltonian>(m, name.c_str(), doc::hamiltonian)
      .def(
          "__init__",
          [](Hamiltonian* self, std::shared_ptr<Basis> basis, std::shared_ptr<Site> site, const OpSum& ops,
             const Device& device) {
            new (self) Hamiltonian(std::move(basis), std::move(site), ops, Device(device.id));
          },
          "basis"_a, "site"_a, "ops"_a, "device"_a = Device(), doc::hamiltonian_init)  // one default Device per class
      .def("apply",
           [name](const Hamiltonian& H, ConstVectorArg<Amplitude> x) {
             // y = H·x into a fresh vector whose buffer becomes the result array
             if (x.shape(0) != H.dimension())
               throw std::invalid_argument("Input array size does not match Hamiltonian dimension");
             const std::size_t n = H.dimension();
             NumpyVector<Amplitude> y = result_or_refusal<Amplitude>(name + ".apply", "the product H·x", n, [n] {
               return new_numpy_vector<Amplitude>(n);
             });
             using VectorView = typename Hamiltonian::VectorView;
             using KComplex = typename Hamiltonian::KComplex;
             constexpr bool host_memory = std::is_same_v<typename VectorView::memory_space, Kokkos::HostSpace>;
             const bool aligned = reinterpret_cast<std::uintptr_t>(x.data()) % alignof(KComplex) == 0;
             if (host_memory && aligned) {
               // Host memory: compute straight from the caller's array into the result.
               const VectorView xv(reinterpret_cast<KComplex*>(const_cast<Amplitude*>(x.data())), n);
               VectorView yv(reinterpret_cast<KComplex*>(y.data()), n);
               H.apply(xv, yv);
             } else {
               // Device memory, or an input not aligned for the kernel's
               // complex type: through the staging vectors.
               H.apply(x.data(), y.data());
             }
             return y;
           },
           nb::sig(apply_signature.c_str()), doc::hamiltonian_apply)
      .def("dimension", &Hamiltonian::dimension, doc::hamiltonian_dimension)
      .def("diagonal",
           [name](const Hamiltonian& H) {
             return result_or_refusal<Amplitude>(name + ".diagonal", "the diagonal", H.dimension(),
                                      [&H] { return vector_to_numpy(H.diagonal_host()); });
           },
           doc::hamiltonian_diagonal);
}

}  // namespace vantrel::bindings
