"""The `+=` forms that fill an operator sum."""
import pytest

BAD_CAST = "std::bad_cast"


def summary(opsum):
    return [(t.coeff, [(f.op, f.site) for f in t.factors]) for t in opsum.terms()]


@pytest.mark.parametrize("rhs, term", [
    ((1.0, "Sz", 0), (1, [("Sz", 0)])),
    ((0.5, "Sp", 0, "Sm", 1), (0.5, [("Sp", 0), ("Sm", 1)])),
    ((2, "Sz", 0, "Sz", 1), (2, [("Sz", 0), ("Sz", 1)])),
    ((1j, "Sz", 0), (1j, [("Sz", 0)])),
    ((True, "Sz", False), (1, [("Sz", 0)])),
    ((0.25, "Anything", -7), (0.25, [("Anything", -7)])),  # names and sites are checked only by a Hamiltonian
])
def test_tuple_adds_one_term(vt, rhs, term):
    s = vt.OpSum()
    s += rhs
    assert summary(s) == [term]
    assert type(summary(s)[0][0]) is complex


def test_tuple_items_convert_implicitly(vt):
    class Index:
        def __index__(self):
            return 3

    class Number:
        def __complex__(self):
            return 2 - 1j

    s = vt.OpSum()
    s += (Number(), type("Name", (str,), {})("Sx"), Index())
    s += type("Term", (tuple,), {})((1.5, "Sz", 1))
    assert summary(s) == [(2 - 1j, [("Sx", 3)]), (1.5, [("Sz", 1)])]


@pytest.mark.parametrize("rhs, error, message", [
    ((), ValueError, "OpSum += requires (coeff, op1, site1, [op2, site2, ...]) with odd tuple length >= 3"),
    ((1.0,), ValueError, "OpSum += requires (coeff, op1, site1, [op2, site2, ...]) with odd tuple length >= 3"),
    ((1.0, "Sz"), ValueError, "OpSum += requires (coeff, op1, site1, [op2, site2, ...]) with odd tuple length >= 3"),
    ((1.0, "Sz", 0, "Sz"), ValueError,
     "OpSum += requires (coeff, op1, site1, [op2, site2, ...]) with odd tuple length >= 3"),
    ((1.0, 3, 0), RuntimeError, BAD_CAST),
    ((1.0, "Sz", 0.5), RuntimeError, BAD_CAST),
    (("1.0", "Sz", 0), RuntimeError, BAD_CAST),
    ((1.0, "Sz", 0, "Sp", 2**31), RuntimeError, BAD_CAST),
    ((None, "Sz", 0), RuntimeError, BAD_CAST),
    ((1.0, "\ud800", 0), RuntimeError, BAD_CAST),  # not encodable as UTF-8
    ([1.0, "Sz", 0], TypeError, None),
    (1.0, TypeError, None),
    ("Sz", TypeError, None),
])
def test_rejected_right_hand_sides_leave_the_sum_unchanged(vt, rhs, error, message):
    s = vt.OpSum()
    s += (3.0, "Sz", 1)
    before = summary(s)
    with pytest.raises(error) as info:
        s += rhs
    if message is not None:
        assert str(info.value) == message
    assert summary(s) == before


def test_another_opsum_is_not_accepted(vt):
    s, other = vt.OpSum(), vt.models.Heisenberg1D(3)
    with pytest.raises(TypeError):
        s += other
    assert s.size() == 0


def test_local_op_term_and_expression(vt):
    s = vt.OpSum()
    s += vt.LocalOp("Sx", 2)
    t = vt.OperatorTerm()
    t.coeff = -1j
    t.factors = [vt.OperatorFactor("Sp", 0), vt.OperatorFactor("Sm", 3)]
    s += t
    t.coeff = 9  # the sum keeps its own copy
    e = vt.OpSumExpr(t)
    s += e
    three = [vt.OperatorTerm() for _ in range(3)]
    for k, term in enumerate(three):
        term.coeff, term.factors = k, [vt.OperatorFactor("N", k)]
    e.terms = three
    s += e
    e.terms = []
    s += e
    assert summary(s) == [(1, [("Sx", 2)]), (-1j, [("Sp", 0), ("Sm", 3)]), (9, [("Sp", 0), ("Sm", 3)]),
                          (0, [("N", 0)]), (1, [("N", 1)]), (2, [("N", 2)])]


def test_iadd_keeps_identity_and_class(vt):
    h = vt.models.Heisenberg1D(3)
    first = h
    for rhs in ((0.5, "Sx", 0), vt.LocalOp("Sz", 1), vt.OperatorTerm(), vt.OpSumExpr(vt.OperatorTerm())):
        h += rhs
        assert h is first and type(h) is vt.models.Heisenberg1D
    assert h.size() == 6 + 4
    assert summary(h)[6:8] == [(0.5, [("Sx", 0)]), (1, [("Sz", 1)])]
    assert h.__iadd__((1.0, "Sz", 0)) is h


def test_no_other_arithmetic(vt):
    s, op = vt.OpSum(), vt.LocalOp("Sz", 0)
    for expression in (lambda: s + op, lambda: op + op, lambda: 2 * op, lambda: -s, lambda: vt.OperatorTerm() * 2):
        with pytest.raises(TypeError):
            expression()
