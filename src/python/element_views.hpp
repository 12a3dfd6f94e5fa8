// Lists whose items are live views of an owner's elements.
//
// The getter of such a list property returns a new Python list whose items
// refer to the owner's elements in place (writing a field of an item writes
// the owner) and each keep the owner alive (nanobind's reference_internal
// policy of property getters). The setter replaces the owner's whole list.
//
// Replacing the list would free the storage that items read earlier still
// point into. So the setter first asks nanobind whether any old element is
// still wrapped by a live Python item; if one is, the old storage is retired
// instead of freed: it is moved (buffer and all, so element addresses stay
// put) onto the heap and tied to the lifetime of the owner's Python object.
// Stale items keep the owner alive, the owner keeps the retired storage
// alive, so a stale item reads and writes the retired values and never
// freed memory. Storage that no item refers to is freed at once as usual.
#pragma once

#include <nanobind/nanobind.h>

#include <utility>
#include <vector>

namespace vantrel::bindings {

namespace nb = nanobind;

// True when some element of `elems` is wrapped by a live Python object.
template <class Elem>
bool any_element_wrapped(const std::vector<Elem>& elems) {
  for (const Elem& e : elems)
    if (nb::find(e).is_valid()) return true;
  return false;
}

// field ← fresh, keeping the old storage alive with `owner` while a Python
// item still refers into it.
template <class Elem>
void replace_elements(nb::handle owner, std::vector<Elem>& field, std::vector<Elem>&& fresh) {
  std::vector<Elem> old = std::exchange(field, std::move(fresh));  // old keeps the previous buffer
  if (!any_element_wrapped(old)) return;                           // nobody looks at it: freed here
  auto* retired = new std::vector<Elem>(std::move(old));           // same buffer, same addresses
  nb::keep_alive_cb(owner, retired, [](void* p) noexcept { delete static_cast<std::vector<Elem>*>(p); });
}

// Adds the read-write list property `name` (help text `doc`) for the vector
// member `field` of the class bound by `cls`, with live items and safe
// replacement.
template <class Class, class Owner, class Elem>
void def_element_list(Class& cls, const char* name, std::vector<Elem> Owner::*field, const char* doc) {
  cls.def_prop_rw(
      name,
      // reference_internal (the getter default): items are views that keep the owner alive
      [field](Owner& owner) -> std::vector<Elem>& { return owner.*field; },
      [field](nb::pointer_and_handle<Owner> self, std::vector<Elem> fresh) {
        replace_elements(self.h, self.p->*field, std::move(fresh));
      },
      doc);
}

}  // namespace vantrel::bindings
