#!/usr/bin/env python3
"""Checks scripts/mutation.py: the mutants it makes from lines of code (and the ones it must not
make in comments, strings, templates and directives), then runs over the fixture project in
mutation_fixture/: a mutant its test kills, an equivalent one that has to survive, one that only
a program failing its clean run once (run again, not left out) catches, and one whose only
catching program always fails (untested, not a survivor).

    python3 tests/scripts/mutation_test.py [SCRATCH_FOLDER]
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE.parent.parent / "scripts" / "mutation.py"
FIXTURE = HERE / "mutation_fixture"
sys.path.insert(0, str(SCRIPT.parent))
import mutation  # noqa: E402

SCRATCH = None  # set from the command line by CTest, else a temporary folder


def mutants_of(text):
    """(operator, mutated line) of every mutant of the last line of text."""
    lines = text.split("\n")
    masked = mutation.mask_code(text).split("\n")
    previous = next((m for m in reversed(masked[:-1]) if m.strip()), "")
    return set(mutation.line_mutants(lines[-1], masked[-1], previous))


class MutatorTest(unittest.TestCase):
    def test_operators_make_the_listed_slips(self):
        # Each line with the mutants that must be among those it gives, written out by hand.
        cases = [
            ("    if (a < b && ready) {", {
                ("relational", "    if (a <= b && ready) {"),
                ("logical", "    if (a < b || ready) {"),
                ("negate", "    if (!(a < b && ready)) {"),
            }),
            ("    while (left != right || done == false) {", {
                ("relational", "    while (left == right || done == false) {"),
                ("relational", "    while (left != right || done != false) {"),
                ("logical", "    while (left != right && done == false) {"),
                ("boolean", "    while (left != right || done == true) {"),
            }),
            ("    return 0x3F;", {
                ("literal", "    return 0x40;"),
                ("literal", "    return 0x3E;"),
                ("drop", "    ;"),
            }),
            ("    count = offset + 17u;", {
                ("literal", "    count = offset + 18u;"),
                ("literal", "    count = offset + 16u;"),
            }),
            ("    Copy(target, source);", {
                ("swap-arguments", "    Copy(source, target);"),
                ("drop", "    ;"),
            }),
            ("        continue;", {("drop", "        ;")}),
            ("    ok = true;", {("boolean", "    ok = false;")}),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                found = mutants_of(line)
                self.assertTrue(expected <= found, f"missing {expected - found}")

    def test_no_mutants_outside_code(self):
        # Comments, strings, characters, directives, templates, shifts, declarations and the
        # continuation of a statement give nothing to mutate (or only what is listed).
        cases = [
            ("    // if (a < b) return 1;", set()),
            ("    /* 1 < 2 */", set()),
            ('    const char* text = "a < b && 2";', set()),
            ("    if (c == ',') {", {
                ("relational", "    if (c != ',') {"),
                ("negate", "    if (!(c == ',')) {"),
            }),
            ("#define LIMIT 5", set()),
            ("#include <vector>", set()),
            ("std::vector<int> values;", set()),
            ("    bits = value >> shift;", set()),
            ("int Sum(int first, const Item& second) {", set()),
            ("    total = first +\n        Compute(second);", set()),
            ('    Log("one, two");', {("drop", "    ;")}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(mutants_of(text), expected)

    def test_block_comment_over_lines_is_skipped(self):
        text = "/* first 1\n   second if (a < b) 2 */\nint x = 3;\n"
        found = {m.mutated for m in _mutants_of_file(text)}
        self.assertEqual(found, {"int x = 4;", "int x = 2;"})

    def test_sample_depends_on_seed_only(self):
        class Args:
            mutant, count = [], 5
        mutants = _mutants_of_file("\n".join(f"int v{i} = {i + 10};" for i in range(20)))
        Args.seed = 3
        first = mutation.sample(mutants, Args)
        self.assertEqual(mutation.sample(mutants, Args), first)
        Args.seed = 4
        self.assertNotEqual(mutation.sample(mutants, Args), first)
        self.assertEqual(len(first), 5)


def _mutants_of_file(text):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "case.cpp"
        path.write_text(text)
        return mutation.file_mutants(path, "case.cpp")


def _tree_digest(folder):
    h = hashlib.sha256()
    for path in sorted(folder.rglob("*")):
        if path.is_file():
            h.update(path.relative_to(folder).as_posix().encode() + path.read_bytes())
    return h.hexdigest()


def _run_tool(mutants, failing_runs, scratch, targets=("percent.cpp", "half.cpp")):
    """Runs the tool over the fixture on the given mutants, with half_test failing its first
    failing_runs runs; returns the finished process. sign_cases logs the cases it runs to
    sign_cases.log in scratch."""
    env = dict(os.environ, HALF_TEST_FAILING_RUNS=str(failing_runs),
               HALF_TEST_COUNT_FILE=str(Path(scratch) / "half_test_runs"),
               SIGN_CASES_LOG=str(Path(scratch) / "sign_cases.log"))
    command = [sys.executable, str(SCRIPT), *targets, "--source-root",
               str(FIXTURE), "--scratch", str(Path(scratch) / "build-mutation"),
               "--cmake-args", ""]
    for m in mutants:
        command += ["--mutant", m.ident]
    return subprocess.run(command, capture_output=True, text=True, timeout=600, env=env)


class RunTest(unittest.TestCase):
    def setUp(self):
        percent = {m.mutated.strip(): m
                   for m in mutation.file_mutants(FIXTURE / "percent.cpp", "percent.cpp")}
        half = {m.mutated.strip(): m for m in mutation.file_mutants(FIXTURE / "half.cpp", "half.cpp")}
        self.caught = percent["return 101;"]  # ClampPercent(150) would be 101
        self.equivalent = percent["if (value >= 100) {"]  # 100 is returned either way
        # Half(10) would be 3; only half_test, which links half through percent, sees it.
        self.half_only = half["return value / 3;"]

    def test_kills_a_caught_mutant_and_keeps_an_equivalent_one(self):
        before = _tree_digest(FIXTURE)
        with tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
            # half_test fails its clean run once, as a test may on a loaded machine: it is
            # run again rather than left out.
            result = _run_tool([self.caught, self.equivalent, self.half_only], 1, scratch)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("3 mutants (seed 1): 2 killed, 0 timed out, 1 survived, 0 untested",
                      result.stdout)
        self.assertIn(f"SURVIVED percent.cpp:5 (relational, {self.equivalent.ident})",
                      result.stdout)
        self.assertIn("-    if (value > 100) {\n+    if (value >= 100) {\n", result.stdout)
        self.assertNotIn("return 101", result.stdout)
        self.assertNotIn("half.cpp", result.stdout)
        self.assertEqual(_tree_digest(FIXTURE), before, "the run changed the source tree")

    def test_runs_only_the_cases_that_reach_the_mutated_line(self):
        sign = {m.mutated.strip(): m for m in mutation.file_mutants(FIXTURE / "sign.cpp", "sign.cpp")}
        positive_only = sign["return 2;"]  # Sign(9) would be 2: only the Positive case sees it
        zero_only = sign["return 1;"]  # Sign(0) would be 1: no case tries zero
        with tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
            result = _run_tool([positive_only, zero_only], 0, scratch, targets=("sign.cpp",))
            ran = (Path(scratch) / "sign_cases.log").read_text().split()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("2 mutants (seed 1): 1 killed, 0 timed out, 1 survived, 0 untested",
                      result.stdout)
        self.assertIn(f"SURVIVED sign.cpp:10 (literal, {zero_only.ident}), ran no test program; "
                      f"no test case runs this line", result.stdout)
        # Each case once in the clean run and once alone for coverage; then the mutant that
        # only Positive reaches runs Positive alone, and the one no case reaches runs nothing.
        self.assertEqual((ran.count("Sign.Negative"), ran.count("Sign.Positive")), (2, 3), ran)

    def test_a_mutant_whose_test_program_always_fails_is_untested_not_survived(self):
        with tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
            result = _run_tool([self.half_only], 1000, scratch)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("1 mutants (seed 1): 0 killed, 0 timed out, 0 survived, 1 untested",
                      result.stdout)
        self.assertIn(f"UNTESTED half.cpp:4 (literal, {self.half_only.ident}), ran percent_test; "
                      f"not run: half_test (fails on the unchanged tree)", result.stdout)
        self.assertNotIn("SURVIVED", result.stdout)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SCRATCH = sys.argv.pop(1)
        Path(SCRATCH).mkdir(parents=True, exist_ok=True)
    unittest.main()
