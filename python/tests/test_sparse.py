"""sparse_interpolate against polynomials evaluated in Python's own integers."""
import random

import numpy as np
import pytest

import graeffe

P = 87 * 2**56 + 1
OMEGA = 5  # the smallest primitive element modulo P


def values_of(terms, count, p=P, omega=OMEGA):
    return [sum(c * pow(omega, e * j, p) for e, c in terms) % p for j in range(count)]


def random_terms(t, p=P, seed=16):
    rng = random.Random(seed)
    exponents = sorted({0, p - 2} | {rng.randrange(p - 1) for _ in range(t - 2)})
    return [(e, rng.randrange(1, p)) for e in exponents]


@pytest.mark.parametrize("form", [list, lambda v: np.array(v, dtype=np.uint64),
                                  lambda v: [x - P for x in v]])
def test_terms_recovered_from_every_form_of_values(form):
    terms = random_terms(30)
    values = values_of(terms, 2 * 40 + 1)
    r = graeffe.sparse_interpolate(form(values[:80]), P, OMEGA, workers=2,
                                   check_values=form(values[80:]))
    assert r.exponents.dtype == np.uint64 and r.coefficients.dtype == np.uint64
    assert [(int(e), int(c)) for e, c in zip(r.exponents, r.coefficients)] == terms
    assert r.checked and len(r) == len(terms)
    assert set(r.seconds) == {"recurrence", "roots", "logarithms", "coefficients", "check"}


def test_zero_polynomial_and_refusals():
    assert len(graeffe.sparse_interpolate([0, 0, 0, 0], P, OMEGA)) == 0
    with pytest.raises(ValueError, match="2T >= 2 values.*must be even, got 3"):
        graeffe.sparse_interpolate([1, 2, 3], P, OMEGA)
    with pytest.raises(ValueError, match="not a primitive element"):
        graeffe.sparse_interpolate([1, 1], P, OMEGA * OMEGA)
    # omega is reduced mod p, as the values are: any integer of its class
    # gives the same terms, and a class without a primitive element is named.
    values = values_of(random_terms(3), 8)
    expected = graeffe.sparse_interpolate(values, P, OMEGA)
    for omega in (OMEGA + P, OMEGA - P, OMEGA + 2**70 * P):
        r = graeffe.sparse_interpolate(values, P, omega)
        assert list(r.exponents) == list(expected.exponents)
        assert list(r.coefficients) == list(expected.coefficients)
    with pytest.raises(ValueError, match="not a primitive element"):
        graeffe.sparse_interpolate([1, 1], P, 1 + 2**70 * P)
    with pytest.raises(ValueError, match="may have more than T"):
        graeffe.sparse_interpolate(values_of(random_terms(3), 4), P, OMEGA)
    with pytest.raises(TypeError):
        graeffe.sparse_interpolate([1.5, 1], P, OMEGA)
    for workers in (0, 1025, 2**40):
        with pytest.raises(ValueError, match=f"workers must be from 1 to 1024, (not|got) {workers}"):
            graeffe.sparse_interpolate([1, 1], P, OMEGA, workers=workers)
    with pytest.raises(TypeError):
        graeffe.sparse_interpolate([1, 1], P, OMEGA, workers=2.0)


@pytest.mark.parametrize("t", [1, 2, 40])
def test_exactly_t_terms_from_2t_values_with_and_without_the_bound(t):
    terms = random_terms(t, seed=t) if t >= 2 else [(12345, 7)]
    values = values_of(terms, 2 * t)
    with pytest.raises(ValueError, match="may have more than T"):
        graeffe.sparse_interpolate(values, P, OMEGA)
    r = graeffe.sparse_interpolate(values, P, OMEGA, terms=t)
    assert [(int(e), int(c)) for e, c in zip(r.exponents, r.coefficients)] == terms
    assert not r.checked


def test_bound_refusals():
    values = values_of(random_terms(3), 8)
    with pytest.raises(ValueError, match="above the bound terms = 2"):
        graeffe.sparse_interpolate(values, P, OMEGA, terms=2)
    with pytest.raises(ValueError, match="needs 2·terms <= 8 values"):
        graeffe.sparse_interpolate(values, P, OMEGA, terms=5)
    for bad in (0, -3):
        with pytest.raises(ValueError, match="terms must be from 1 to"):
            graeffe.sparse_interpolate(values, P, OMEGA, terms=bad)
    with pytest.raises(TypeError):
        graeffe.sparse_interpolate(values, P, OMEGA, terms=2.0)
