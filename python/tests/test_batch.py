"""find_roots_batch against find_roots on each polynomial alone and against
brute force over a small prime: lists and 2-D arrays, one prime or one per
polynomial, refused polynomials in the middle."""
import random
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np

import pytest

import graeffe

from test_graeffe import brute_force_roots, poly_from_roots

P = 87 * 2**56 + 1
SMALL_P = 101


def random_polys(p, count, seed):
    """Random coefficient lists of degree 0 to 40, any sign and size, with
    constants, x^j factors and fully split products among them (no zero
    polynomial)."""
    rng = random.Random(seed)
    polys = []
    for i in range(count):
        if i % 7 == 3:
            polys.append([rng.randrange(1, p)])
        elif i % 7 == 5:
            polys.append(poly_from_roots(rng.sample(range(p), 8), p))
        else:
            f = [rng.randrange(-2**70, 2**70) for _ in range(rng.randrange(1, 42))]
            polys.append([0, 0] + f if i % 4 == 0 else f)
    return [f for f in polys if any(c % p for c in f)]


@pytest.mark.parametrize("p", [SMALL_P, 7 * 2**26 + 1, 10**9 + 7, P])
@pytest.mark.parametrize("workers", [1, 4])
def test_batch_is_find_roots_on_each(p, workers):
    polys = random_polys(p, 120, p)
    got = graeffe.find_roots_batch(polys, p, workers=workers)
    assert len(got) == len(polys)
    for f, roots in zip(polys, got):
        assert roots.dtype == np.uint64
        assert list(roots) == list(graeffe.find_roots(f, p, workers=1))
    if p == SMALL_P:
        assert [list(r) for r in got] == [brute_force_roots(f, p) for f in polys]


def test_two_dimensional_arrays_and_a_prime_per_row():
    polys = [f[:30] for f in random_polys(P, 60, 4) if len(f) >= 2]
    rows = np.zeros((len(polys), 30), dtype=np.int64)  # zero-padded at the top
    for i, f in enumerate(polys):
        rows[i, :len(f)] = [c % P for c in f]
    expected = [list(graeffe.find_roots(f, P)) for f in polys]
    assert [list(r) for r in graeffe.find_roots_batch(rows, P, workers=3)] == expected
    assert [list(r) for r in graeffe.find_roots_batch((tuple(f) for f in polys), P)] == expected
    small = rows % SMALL_P
    assert ([list(r) for r in graeffe.find_roots_batch(small.astype(np.int32), [SMALL_P] * len(polys))]
            == [list(graeffe.find_roots(list(row), SMALL_P)) for row in small])


# A bad entry in the middle: the others are answered, and BatchError names
# every refused index with find_roots' message.
@pytest.mark.parametrize("workers", [1, 3])
def test_refused_entries_are_named_after_the_rest(workers):
    polys = [[2, -3, 1], [], [6, 1, 1], [13, 26], [1, 1], [5]]
    primes = [13, 13, 15, 13, 2**70, 13]
    with pytest.raises(graeffe.BatchError) as caught:
        graeffe.find_roots_batch(polys, primes, workers=workers)
    error = caught.value
    assert isinstance(error, ValueError)
    assert error.index == 1
    assert sorted(error.errors) == [1, 2, 3, 4]
    for i in (1, 2, 3):
        with pytest.raises(ValueError) as single:
            graeffe.find_roots(polys[i], primes[i])
        assert error.errors[i] == str(single.value)
    assert "below 2^63" in error.errors[4]
    assert str(error).startswith("polynomial 1: the polynomial is zero mod p = 13")
    assert [None if r is None else list(r) for r in error.results] == [[1, 2], None, None, None,
                                                                        None, []]


@pytest.mark.parametrize("polys, p, options, exception", [
    ([[1, 1]], [13, 13], {}, ValueError),             # primes and polynomials differ in number
    (np.zeros(3, dtype=np.int64), 13, {}, ValueError),  # a 1-D array
    ("x + 1", 13, {}, TypeError),
    (5, 13, {}, TypeError),
    ([[1, 1]], 13, {"workers": 0}, ValueError),
])
def test_call_wide_errors(polys, p, options, exception):
    with pytest.raises(exception):
        graeffe.find_roots_batch(polys, p, **options)


def test_multiplicities_and_p_2_as_single_calls_give_them():
    # (x - 1)^3 (x - 2) mod 13, x^2 (x + 1) mod 2, (x - 5)^2 mod 7.
    polys = [[2, 6, 9, 8, 1], [0, 0, 1, 1], [4, 4, 1]]
    primes = [13, 2, 7]
    got = graeffe.find_roots_batch(polys, primes, multiplicities=True)
    for (roots, mults), poly, p in zip(got, polys, primes):
        single = graeffe.find_roots(poly, p, multiplicities=True)
        assert list(roots) == list(single[0]) and list(mults) == list(single[1])
    assert [list(m) for _, m in got] == [[3, 1], [2, 1], [2]]


def test_empty_batch():
    assert graeffe.find_roots_batch([], P) == []


# A batch of about 5 s on one worker, started once the parent is listening.
INTERRUPTED_BATCH = textwrap.dedent("""
    import sys
    import numpy as np
    import graeffe
    rows = np.random.default_rng(3).integers(1, 2**62, size=(300000, 11), dtype=np.int64)
    print("started", flush=True)
    graeffe.find_roots_batch(rows, {P}, workers=int(sys.argv[1]))
    print("finished")
""").format(P=P)


@pytest.mark.parametrize("workers", [1, 4])
def test_ctrl_c_ends_the_batch(workers):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_BATCH, str(workers)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "started\n"
    time.sleep(0.1)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert child.returncode != 0
    assert "finished" not in out
    assert err.rstrip().endswith("KeyboardInterrupt"), err
