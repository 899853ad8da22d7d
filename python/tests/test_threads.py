"""The module under threads and at import: first calls made at the same time,
calls from inside a progress callback, the threads a call starts, and what
the module refuses. Each child runs in a fresh interpreter with a timeout,
so that a hang fails the test instead of stopping the suite."""
import os
import subprocess
import sys
import textwrap

import pytest

import graeffe

P = 87 * 2**56 + 1


def run_child(source, timeout=120, **kwargs):
    """Runs the Python source in a fresh interpreter; its standard output."""
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True,
                           text=True, timeout=timeout, **kwargs)
    assert child.returncode == 0, child.stderr
    return child.stdout


# Four threads whose first graeffe call starts at once, before NumPy is
# imported by anything but the module: by a barrier, and by a thread pool.
FIRST_CALLS = {
    "find_roots after a barrier": """
        import threading, graeffe
        barrier = threading.Barrier(4)
        found = []
        def call():
            barrier.wait()
            found.append(list(graeffe.find_roots([-6, 11, -6, 1], 998244353)))
        threads = [threading.Thread(target=call) for _ in range(4)]
        for t in threads: t.start()
        for t in threads: t.join()
        print(found)
    """,
    "sparse_interpolate on a thread pool": """
        from concurrent.futures import ThreadPoolExecutor
        import graeffe
        P = 998244353
        values = [(5 + 7 * pow(3, 4 * j, P)) % P for j in range(6)]  # 5 + 7x^4, omega = 3
        def call(_):
            terms = graeffe.sparse_interpolate(values, P, 3)
            return list(terms.exponents), list(terms.coefficients)
        print([r for r in ThreadPoolExecutor(4).map(call, range(4))])
    """,
}
FIRST_RESULTS = {
    "find_roots after a barrier": str([[1, 2, 3]] * 4),
    "sparse_interpolate on a thread pool": str([([0, 4], [5, 7])] * 4),
}


@pytest.mark.parametrize("name", FIRST_CALLS)
def test_concurrent_first_calls_finish(name):
    for _ in range(3):
        assert run_child(FIRST_CALLS[name], timeout=60).strip() == FIRST_RESULTS[name]


def test_find_roots_from_a_progress_callback_raises_at_once():
    out = run_child("""
        import graeffe
        P = 87 * 2**56 + 1
        f = [0] * 4097
        f[0], f[4096] = P - 1, 1  # x^4096 - 1: several rounds, many report lines
        for workers in (1, 4):
            errors = []
            def nested(line):
                try:
                    graeffe.find_roots([-6, 11, -6, 1], P)
                except RuntimeError as e:
                    errors.append(str(e))
            roots = graeffe.find_roots(f, P, workers=workers, progress=nested)
            print(len(roots), len(errors) > 0, all("callback" in e for e in errors))
            try:
                graeffe.find_roots(f, P, workers=workers,
                                   progress=lambda line: graeffe.find_roots([1, 1], P))
                print("no error")
            except RuntimeError as e:
                print("callback" in str(e))
        print(list(graeffe.find_roots([-6, 11, -6, 1], P)))
    """, timeout=60)
    assert out.split("\n") == ["4096 True True", "True", "4096 True True", "True", "[1, 2, 3]", ""]


# The threads of the child before and after its calls, as "before after"
# lines; its affinity mask is set first when the test gives one.
THREAD_COUNTS = """
    import os, random, graeffe
    def threads():
        return len(os.listdir("/proc/self/task"))
    P = 87 * 2**56 + 1
    random.seed(3)
    f = [random.randrange(P) for _ in range(1 << 17)]
    before = threads()
    graeffe.find_roots(f, P, workers={workers})
    Q = 998244353  # 3 is primitive
    graeffe.sparse_interpolate([(5 + 7 * pow(3, 4 * j, Q)) % Q for j in range(6)], Q, 3,
                               workers={workers})
    print(before, threads())
"""


def test_one_worker_starts_no_thread():
    before, after = map(int, run_child(THREAD_COUNTS.format(workers=1)).split())
    assert after == before


def test_default_workers_are_the_processors_of_the_affinity_mask():
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 3:
        pytest.skip("needs 3 processors to restrict the mask to 2")
    two = set(allowed[:2])
    before, after = map(int, run_child(THREAD_COUNTS.format(workers=None),
                                       preexec_fn=lambda: os.sched_setaffinity(0, two)).split())
    assert after - before <= 1  # one worker beside the calling thread


@pytest.mark.parametrize("call", [
    lambda: graeffe.find_roots(b"\x01\x02", 7),
    lambda: graeffe.find_roots(bytearray(b"\x01\x02"), 7),
    lambda: graeffe.find_roots([1, True], 7),
    lambda: graeffe.find_roots([1, 1], 7, workers=True),
    lambda: graeffe.find_roots([1, 1], 7, workers=False),
    lambda: graeffe.find_roots_result(b"\x01\x02", 7),
    lambda: graeffe.sparse_interpolate(b"\x01\x02", 7, 3),
    lambda: graeffe.sparse_interpolate([1, 2], 7, 3, workers=True),
], ids=["bytes", "bytearray", "bool coefficient", "workers True", "workers False",
        "bytes to find_roots_result", "bytes to sparse_interpolate", "workers True to sparse_interpolate"])
def test_bools_and_bytes_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_method_docstring_names_every_method():
    seen = {graeffe.find_roots_result(f, p).method for f, p in [
        ([2, 1], 7),                                   # direct
        ([-6, 11, -6, 1], P),                          # graeffe
        ([-6, 11, -6, 1], 2**61 - 1),                  # classical
        (graeffe_product(1600, 8589935363), 8589935363),  # splitting
        (graeffe_product(1600, 10007), 10007),         # evaluation
    ]}
    assert seen == {"direct", "graeffe", "classical", "splitting", "evaluation"}
    for method in seen:
        assert f"'{method}'" in graeffe.RootsResult.method.__doc__


def graeffe_product(d, p):
    """(x - 1)(x - 2)...(x - d) mod p, constant term first."""
    c = [1]
    for r in range(1, d + 1):
        c = [(a - r * b) % p for a, b in zip([0] + c, c + [0])]
    return c


def test_missing_numpy_fails_at_import_naming_the_interpreters():
    child = subprocess.run([sys.executable, "-c", "import sys; sys.modules['numpy'] = None; import graeffe"],
                           capture_output=True, text=True, timeout=60)
    assert child.returncode != 0
    last = child.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: graeffe needs NumPy"), child.stderr
    assert sys.executable in last and "which has NumPy" in last, last
