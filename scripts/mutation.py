#!/usr/bin/env python3
"""Mutation run: finds faults the tests would let through.

Makes one-line mutants of the C++ sources it is given (each a plausible slip: a relational or
equality operator swapped, && for ||, a condition negated, an integer literal one off, a
return/continue/break or call statement dropped, true for false, the two arguments of a call
swapped), takes a seeded random sample, and for each one rebuilds, in a scratch copy of the
tree, only the test programs that link the changed code, then runs them with a timeout. A
mutant that no test notices "survives" and is printed as a diff with its file and line: either
a test is missing or the change is equivalent. A test program that fails on the unchanged tree
(three runs) cannot tell; a mutant only it could have noticed is printed as "untested".

The working tree is never changed: the tree is copied to a scratch folder (build-mutation/ in
the source root by default, which .gitignore covers) with its own CMake build folder, configured
once and reused by later runs. Needs Python 3, CMake and Ninja; only the standard library.

    scripts/mutation.py calibration/ --seed 1 --count 40
    scripts/mutation.py common/throttle_lock.cpp --minutes 10
    scripts/mutation.py device/ --list          # the mutants, without building anything
"""

import argparse
import concurrent.futures
import dataclasses
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c", ".h", ".hpp")
# A test program that fails its clean run is run again this many times before it is left out: on a
# loaded machine a timing-bound test may fail once, and leaving its program out would let every
# mutant only it catches look like a survivor.
CLEAN_RUN_RETRIES = 2
DEFAULT_CMAKE_ARGS = ("-DCMAKE_BUILD_TYPE=Debug -DTALVEK_SANITIZE=address,undefined "
                      "-DTALVEK_BUILD_UI=OFF -DTALVEK_BUILD_BENCH=OFF")
# Words followed by "(" that are not calls.
NOT_CALLS = {
    "if", "while", "for", "switch", "return", "sizeof", "alignof", "alignas", "decltype",
    "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "catch", "static_assert",
    "defined", "noexcept", "requires", "operator", "throw", "new", "delete", "case", "do",
    "else", "constexpr", "explicit", "assert",
}


@dataclasses.dataclass(frozen=True)
class Mutant:
    path: str  # relative to the source root, with forward slashes
    line: int  # 1-based
    index: int  # 1-based among the mutants of that line
    operator: str
    original: str  # the whole line, without its newline
    mutated: str

    @property
    def ident(self):
        return f"{self.path}:{self.line}:{self.index}"

    def diff(self):
        return (f"--- a/{self.path}\n+++ b/{self.path}\n@@ -{self.line} +{self.line} @@ "
                f"{self.operator}\n-{self.original}\n+{self.mutated}\n")


# ---------------------------------------------------------------------------------------------
# The mutator: works on a masked copy of each line, where comments, string and character
# literals and preprocessor lines are blanked out, so only code is ever changed.


def mask_code(text):
    """Returns text with comments, string/char literals and preprocessor lines as spaces
    (newlines kept), so that positions in the result are positions in text."""
    out = list(text)
    i, n = 0, len(text)
    at_line_start = True

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if at_line_start and c in " \t":
            i += 1
            continue
        if at_line_start and c == "#":
            end = i
            while end < n:  # a directive goes on over lines ending in a backslash
                nl = text.find("\n", end)
                if nl == -1:
                    end = n
                    break
                if text[nl - 1] == "\\":
                    end = nl + 1
                    continue
                end = nl
                break
            blank(i, end)
            i = end
            continue
        at_line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end == -1 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end == -1 else end + 2
            blank(i, end)
            i = end
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (
                i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_") or
                text[i - 1] in "8uUL"):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end == -1 or open_paren == -1 else end + len(delimiter) + 2
            blank(i, end)
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and
                                            _in_number(text, i))):
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            blank(i, end)
            i = end
        else:
            i += 1
    return "".join(out)


def _in_number(text, quote):
    """True when the ' at quote is a digit separator (1'000), not a character literal."""
    k = quote - 1
    while k >= 0 and (text[k].isalnum() or text[k] == "'"):
        k -= 1
    return text[k + 1].isdigit()


def _matching_paren(masked, open_at):
    depth = 0
    for k in range(open_at, len(masked)):
        if masked[k] == "(":
            depth += 1
        elif masked[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def _split_top_level(masked, start, end):
    """Spans of the comma-separated parts of masked[start:end] at bracket depth 0."""
    spans, depth, begin = [], 0, start
    for k in range(start, end):
        ch = masked[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            spans.append((begin, k))
            begin = k + 1
    spans.append((begin, end))
    return spans


DECLARATION = re.compile(r"^(const\s+)?[\w:<>,]+(\s*[&*]+\s*|\s+)[&*]?\w+(\s*=.*)?$")
RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
STATEMENT_ENDINGS = (";", "{", "}", ")", ":", "else")


def _replace(line, start, end, text):
    return line[:start] + text + line[end:]


def line_mutants(line, masked, previous_masked):
    """(operator, mutated line) pairs for one line of code."""
    found = []
    if not masked.strip():
        return found

    for m in re.finditer(r"(?<= )(<=|>=|==|!=|<|>)(?= )", masked):
        found.append(("relational", _replace(line, m.start(), m.end(), RELATIONAL[m.group(1)])))

    for m in re.finditer(r"(?<= )(&&|\|\|)(?= )", masked):
        other = "||" if m.group(1) == "&&" else "&&"
        found.append(("logical", _replace(line, m.start(), m.end(), other)))

    for m in re.finditer(r"\b(if|while)\s*\(", masked):
        close = _matching_paren(masked, m.end() - 1)
        if close == -1:
            continue
        condition = line[m.end():close]
        found.append(("negate", line[:m.end()] + "!(" + condition + ")" + line[close:]))

    for m in re.finditer(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.'])", masked):
        digits = m.group(1)
        value = int(digits, 16) if digits[:2].lower() == "0x" else int(digits)
        for delta in (1, -1):
            if value + delta < 0:
                continue
            if digits[:2].lower() == "0x":
                hex_digits = digits[2:]
                spelled = format(value + delta, "0%d%s" % (len(hex_digits),
                                                           "X" if hex_digits.isupper() else "x"))
                spelled = digits[:2] + spelled
            else:
                spelled = str(value + delta)
            found.append(("literal", _replace(line, m.start(1), m.end(1), spelled)))

    stripped = masked.strip()
    previous = previous_masked.strip()
    statement_start = not previous or previous.endswith(STATEMENT_ENDINGS)
    indent = line[:len(line) - len(line.lstrip())]
    if statement_start and stripped.endswith(";"):
        if re.match(r"^(return\b.*|continue|break);$", stripped):
            found.append(("drop", indent + ";"))
        else:
            call = re.match(r"^[A-Za-z_][\w:.\->]*\s*\(", stripped)
            if call and call.group(0).split("(")[0].strip() not in NOT_CALLS:
                open_at = masked.index("(", len(indent))
                close = _matching_paren(masked, open_at)
                if close != -1 and masked[close + 1:].strip() == ";":
                    found.append(("drop", indent + ";"))

    for m in re.finditer(r"\b(true|false)\b", masked):
        other = "false" if m.group(1) == "true" else "true"
        found.append(("boolean", _replace(line, m.start(), m.end(), other)))

    for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", masked):
        if m.group(1) in NOT_CALLS:
            continue
        close = _matching_paren(masked, m.end() - 1)
        if close == -1:
            continue
        spans = _split_top_level(masked, m.end(), close)
        if len(spans) != 2:
            continue
        (a0, a1), (b0, b1) = spans
        first, second = line[a0:a1].strip(), line[b0:b1].strip()
        if not first or not second or first == second:
            continue
        if DECLARATION.match(first) or DECLARATION.match(second):
            continue
        lead_a = line[a0:a1][:len(line[a0:a1]) - len(line[a0:a1].lstrip())]
        lead_b = line[b0:b1][:len(line[b0:b1]) - len(line[b0:b1].lstrip())]
        swapped = line[:a0] + lead_a + second + "," + lead_b + first + line[b1:]
        found.append(("swap-arguments", swapped))
    return found


def file_mutants(path, relative):
    text = path.read_text(encoding="utf-8", errors="surrogateescape")
    lines = text.split("\n")
    masked_lines = mask_code(text).split("\n")
    mutants = []
    previous = ""
    for number, (line, masked) in enumerate(zip(lines, masked_lines), start=1):
        seen = set()
        index = 0
        for operator, mutated in line_mutants(line, masked, previous):
            if mutated == line or mutated in seen:
                continue
            seen.add(mutated)
            index += 1
            mutants.append(Mutant(relative, number, index, operator, line, mutated))
        if masked.strip():
            previous = masked
    return mutants


def source_files(root, targets):
    files = []
    for target in targets:
        path = (root / target).resolve()
        if path.is_dir():
            files.extend(p for p in sorted(path.rglob("*")) if p.suffix in SOURCE_SUFFIXES)
        elif path.is_file():
            files.append(path)
        else:
            sys.exit(f"mutation: {target} is neither a file nor a folder under {root}")
    return files


def all_mutants(root, targets):
    mutants = []
    for path in source_files(root, targets):
        mutants.extend(file_mutants(path, path.relative_to(root).as_posix()))
    return mutants


# ---------------------------------------------------------------------------------------------
# The scratch tree and its build.


def log(message):
    print(message, file=sys.stderr, flush=True)


def tree_files(root):
    """The files of the tree: git's tracked and untracked-but-not-ignored ones when it is in a
    repository, otherwise every file but build folders."""
    result = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=root, capture_output=True)
    if result.returncode == 0:
        names = [n for n in result.stdout.decode("utf-8", "surrogateescape").split("\0") if n]
        names = [n for n in names if (root / n).is_file()]
        if names:  # none: a folder that a surrounding repository ignores
            return names
    names = []
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root)
        if rel.parts[0].startswith(("build", ".git", "out")) or not path.is_file():
            continue
        names.append(rel.as_posix())
    return names


def sync_scratch_tree(root, scratch_src):
    """Copies the tree into scratch_src, touching only files whose content differs, so that the
    scratch build rebuilds no more than changed."""
    wanted = set(tree_files(root))
    for name in sorted(wanted):
        source, target = root / name, scratch_src / name
        data = source.read_bytes()
        if target.is_file() and target.read_bytes() == data:
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        shutil.copymode(source, target)
    for path in sorted(scratch_src.rglob("*"), reverse=True):
        rel = path.relative_to(scratch_src).as_posix()
        if path.is_file() and rel not in wanted:
            path.unlink()


class Build:
    """The scratch build folder: its targets and which test programs depend on which source."""

    def __init__(self, src, build, cmake_args, jobs):
        self.src, self.dir, self.jobs = src, build, jobs
        query = build / ".cmake" / "api" / "v1" / "query" / "codemodel-v2"
        query.parent.mkdir(parents=True, exist_ok=True)
        query.touch()
        generator = [] if (build / "CMakeCache.txt").exists() else ["-G", "Ninja"]
        run_or_die(["cmake", "-S", str(src), "-B", str(build), *generator, *cmake_args])
        self._read_code_model()
        self.programs = {}

    def _read_code_model(self):
        reply = self.dir / ".cmake" / "api" / "v1" / "reply"
        index = json.loads(max(reply.glob("index-*.json")).read_text())
        codemodel = index["reply"]["codemodel-v2"]["jsonFile"]
        model = json.loads((reply / codemodel).read_text())
        configuration = model["configurations"][0]
        self.targets = {}  # name -> {"type", "sources", "deps", "artifacts", "source_dir"}
        ids = {}
        for entry in configuration["targets"]:
            data = json.loads((reply / entry["jsonFile"]).read_text())
            ids[data["id"]] = data["name"]
            self.targets[data["name"]] = {
                "type": data["type"],
                "sources": {(self.src / s["path"]).resolve() for s in data.get("sources", [])},
                "dep_ids": [d["id"] for d in data.get("dependencies", [])],
                "artifacts": {(self.dir / a["path"]).resolve()
                              for a in data.get("artifacts", [])},
                "source_dir": data["paths"]["source"],
            }
        for target in self.targets.values():
            target["deps"] = {ids[i] for i in target.pop("dep_ids") if i in ids}

    def read_tests(self):
        """The test programs, from CTest's list (which names a program only once it exists)."""
        listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=self.dir,
                                 capture_output=True, text=True)
        if listing.returncode != 0:
            sys.exit("mutation: ctest could not list the tests:\n" + listing.stderr)
        by_artifact = {}
        for name, target in self.targets.items():
            for artifact in target["artifacts"]:
                by_artifact[artifact] = name
        self.programs = {}  # target name -> {"path", "env", "cwd"}
        for test in json.loads(listing.stdout).get("tests", []):
            command = test.get("command") or []
            if not command:
                continue
            target = by_artifact.get(Path(command[0]).resolve())
            if target is None or target in self.programs:
                continue  # a script, or a program already known
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            env = dict(item.split("=", 1) for item in properties.get("ENVIRONMENT", []))
            self.programs[target] = {"path": command[0], "env": env,
                                     "cwd": properties.get("WORKING_DIRECTORY", str(self.dir))}

    def closure(self, program):
        """The program's target and every target it depends on."""
        seen, stack = set(), [program]
        while stack:
            name = stack.pop()
            if name in seen:
                continue
            seen.add(name)
            stack.extend(self.targets.get(name, {}).get("deps", ()))
        return seen

    def artifacts_key(self, program):
        """A digest of every file the program and the targets it depends on build (test
        programs start the tool's own programs, which are among its dependencies)."""
        h = hashlib.sha256()
        for target in sorted(self.closure(program)):
            for artifact in sorted(self.targets.get(target, {}).get("artifacts", ())):
                h.update(str(artifact).encode() + (digest(artifact) or "").encode())
        return h.hexdigest()

    def depends_on(self, program, libraries):
        return bool(self.closure(program) & libraries)

    def same_objects(self, source, program, digests):
        """True when every object of program built from source is as it was unchanged."""
        closure = self.closure(program)
        objects = [o for o in self.objects_of(source) if _object_target(o) in closure]
        return bool(objects) and all(digest(o) == digests.get(o) for o in objects)

    def objects_of(self, source):
        """Object files built from source or from a file that includes it (from Ninja's record
        of each object's inputs; complete once the objects have been built)."""
        return self._dependents().get(source.resolve(), set())

    def owners(self, source):
        """Targets that compile source, or (a header) whose objects include it."""
        source = source.resolve()
        owners = {n for n, t in self.targets.items() if source in t["sources"]}
        owners |= {_object_target(o) for o in self.objects_of(source)} - {None}
        return owners

    def forget_dependents(self):
        self.__dict__.pop("_inputs", None)

    def _dependents(self):
        if "_inputs" not in self.__dict__:
            self._inputs = {}
            deps = subprocess.run(["ninja", "-C", str(self.dir), "-t", "deps"],
                                  capture_output=True, text=True).stdout
            obj = None
            for line in deps.splitlines():
                if line and not line[0].isspace():
                    obj = (self.dir / line.split(":")[0]).resolve()
                elif line.strip() and obj:
                    path = Path(line.strip())
                    if not path.is_absolute():
                        path = self.dir / path
                    self._inputs.setdefault(path.resolve(), set()).add(obj)
        return self._inputs

    def programs_for(self, source):
        owners = self.owners(source)
        return sorted(p for p in self.programs if self.depends_on(p, owners))

    def executables_for(self, source):
        owners = self.owners(source)
        return sorted(n for n, t in self.targets.items()
                      if t["type"] == "EXECUTABLE" and self.depends_on(n, owners))

    def build(self, targets, quiet=True):
        command = ["cmake", "--build", str(self.dir), "-j", str(self.jobs), "--target", *targets]
        result = subprocess.run(command, capture_output=quiet, text=True)
        return result.returncode == 0, (result.stdout or "") + (result.stderr or "")


def _object_target(obj):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", obj.as_posix())
    return m.group(1) if m else None


def run_or_die(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"mutation: {' '.join(command)} failed:\n{result.stdout}{result.stderr}")


def run_program(program, timeout, output=None, cases=None, extra_env=None):
    """0 passed, 1 failed, 2 timed out; with the seconds it took. The program's output goes to
    the file output, or nowhere. cases, a list of GoogleTest names, runs only those."""
    env = dict(os.environ)
    env.update(program["env"])
    env["GTEST_FAIL_FAST"] = "1"  # the first failing case is enough to kill a mutant
    env.update(extra_env or {})
    command = [program["path"]]
    if cases is not None:
        command.append("--gtest_filter=" + ":".join(cases))
    sink = open(output, "wb") if output else subprocess.DEVNULL
    try:
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=program["cwd"], env=env, stdout=sink,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            code = process.wait(timeout=timeout)
            return (0 if code == 0 else 1), time.monotonic() - started
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return 2, time.monotonic() - started
    finally:
        if output:
            sink.close()


def run_together(runs, shards):
    """Runs test programs at once, each split into up to `shards` GoogleTest shards (the tests
    mostly wait on devices and timers, so this costs little more than the longest of them).
    runs: (name, program, cases or None, timeout, whether it has cases to shard). Returns
    (1, name) as soon as one fails, (2, name) when one runs out of time, else (0, None); the
    others are stopped then."""
    processes = []  # (name, Popen, deadline)
    try:
        for name, program, cases, timeout, shardable in runs:
            count = min(shards, len(cases)) if cases else shards
            count = count if shardable and count > 1 else 1
            for index in range(count):
                env = dict(os.environ)
                env.update(program["env"])
                env["GTEST_FAIL_FAST"] = "1"
                if count > 1:
                    env.update(GTEST_TOTAL_SHARDS=str(count), GTEST_SHARD_INDEX=str(index))
                command = [program["path"]]
                if cases is not None:
                    command.append("--gtest_filter=" + ":".join(cases))
                process = subprocess.Popen(command, cwd=program["cwd"], env=env,
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL,
                                           stdin=subprocess.DEVNULL, start_new_session=True)
                processes.append((name, process, time.monotonic() + timeout))
        running = list(processes)
        while running:
            time.sleep(0.05)
            for entry in list(running):
                name, process, deadline = entry
                code = process.poll()
                if code is None:
                    if time.monotonic() > deadline:
                        return 2, name
                    continue
                if code != 0:
                    return 1, name
                running.remove(entry)
        return 0, None
    finally:
        for _, process, _ in processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    pass
                process.wait()


def clean_run(name, program, log_dir, key=None):
    """Runs a test program on the unchanged tree, again after a failure, up to
    CLEAN_RUN_RETRIES more times. Returns (seconds of the passing run, None), or (None, why it
    is left out); the output of the last run is kept in log_dir. A pass is remembered under key
    (the program and what it runs, byte for byte) and not run again while the key holds."""
    log_dir.mkdir(parents=True, exist_ok=True)
    output = log_dir / f"{name}.log"
    passed = log_dir / f"{name}.passed.json"
    if key is not None and passed.is_file():
        try:
            earlier = json.loads(passed.read_text())
            if earlier.get("key") == key:
                log(f"mutation: {name} passed unchanged in {earlier['seconds']:.1f} s before, "
                    f"as it is now")
                return earlier["seconds"], None
        except (OSError, ValueError, KeyError):
            pass
    passed.unlink(missing_ok=True)
    for attempt in range(1 + CLEAN_RUN_RETRIES):
        status, seconds = run_program(program, timeout=1800, output=output)
        if status == 0:
            if attempt:
                log(f"mutation: {name} passes unchanged in {seconds:.1f} s, but failed "
                    f"{attempt} time(s) before; a mutant it alone catches may be a flaky kill")
            else:
                log(f"mutation: {name} passes unchanged in {seconds:.1f} s")
            if key is not None:
                passed.write_text(json.dumps({"key": key, "seconds": seconds}))
            return seconds, None
    why = "fails on the unchanged tree" if status == 1 else "times out on the unchanged tree"
    log(f"mutation: {name} {why} ({1 + CLEAN_RUN_RETRIES} runs; the last one's output is in "
        f"{output}); it is left out, and a mutant only it could catch is reported as untested")
    return None, why


# ---------------------------------------------------------------------------------------------
# Which test cases reach which lines: a second build of the same scratch copy with gcov, each
# GoogleTest case run on its own with its own GCOV_PREFIX. A mutant changes one line, so a case
# that never runs that line on the unchanged tree behaves the same with the mutant (but for
# timing); only the cases that do are run. A line gcov does not count (part of a statement
# begun on an earlier line, a declaration) and a program whose cases cannot be listed get the
# whole program, as before.


def list_cases(program):
    """The program's GoogleTest case names (Suite.Case), or [] when it lists none."""
    env = dict(os.environ)
    env.update(program["env"])
    try:
        listing = subprocess.run([program["path"], "--gtest_list_tests"], cwd=program["cwd"],
                                 env=env, capture_output=True, text=True, timeout=120,
                                 stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return []
    if listing.returncode != 0:
        return []
    cases, suite = [], None
    for line in listing.stdout.splitlines():
        name = line.split("#", 1)[0].rstrip()
        if not name:
            continue
        if not line[0].isspace():
            suite = name if name.endswith(".") else None
        elif suite:
            cases.append(suite + name.strip())
    return cases


class CoverageMap:
    """For each test program: its cases and, per mutated file, the lines each case ran."""

    def __init__(self, src, build_dir, cmake_args, jobs, files, program_names, cache_dir):
        self.src, self.files, self.jobs = src, files, jobs
        self.by_program = {}  # program -> {"cases": [...], "lines": {file: {line: [case]}},
        #                                   "counted": {file: set(lines)}, "whole": set(files)}
        flags = "--coverage -O0"
        args = [a for a in cmake_args if not a.startswith(("-DTALVEK_SANITIZE=",
                                                         "-DCMAKE_BUILD_TYPE="))]
        args += ["-DCMAKE_BUILD_TYPE=Debug", f"-DCMAKE_CXX_FLAGS={flags}",
                 f"-DCMAKE_C_FLAGS={flags}", "-DCMAKE_EXE_LINKER_FLAGS=--coverage",
                 "-DCMAKE_SHARED_LINKER_FLAGS=--coverage"]
        log(f"mutation: configuring the coverage build {build_dir}")
        self.build = Build(src, build_dir, args, jobs)
        needed = sorted(set(program_names) & set(self.build.targets))
        if needed:
            log(f"mutation: building {len(needed)} test programs with coverage")
            ok, output = self.build.build(needed)
            if not ok:
                sys.exit("mutation: the coverage build failed:\n" + output[-4000:])
        self.build.forget_dependents()
        self.build.read_tests()
        cache_dir.mkdir(parents=True, exist_ok=True)
        for name in needed:
            if name in self.build.programs:
                self.by_program[name] = self._program_map(name, cache_dir)

    def _objects(self):
        return {f: sorted(self.build.objects_of(self.src / f)) for f in self.files}

    def _program_key(self, name):
        return "2:" + self.build.artifacts_key(name) + json.dumps(sorted(self.files))

    def _program_map(self, name, cache_dir):
        key = self._program_key(name)
        cache = cache_dir / f"{name}.json"
        if cache.is_file():
            try:
                data = json.loads(cache.read_text())
                if data.get("key") == key:
                    return self._from_json(data)
            except (OSError, ValueError):
                pass
        program = self.build.programs[name]
        cases = list_cases(program)
        data = {"key": key, "cases": cases, "lines": {}, "counted": {}, "whole": [],
                "seconds": {}}
        if not cases:
            log(f"mutation: {name} lists no GoogleTest cases; it is run whole for every mutant")
            cache.write_text(json.dumps(data))
            return self._from_json(data)
        objects = {f: o for f, o in self._objects().items() if o}
        stray = [Path(str(o)[:-2] + ".gcda") for os_ in objects.values() for o in os_]
        for gcda in stray:
            gcda.unlink(missing_ok=True)
        log(f"mutation: {name}: running its {len(cases)} cases one by one for coverage")
        started = time.monotonic()
        work = cache_dir / "runs" / name
        shutil.rmtree(work, ignore_errors=True)

        def one(index_case):
            index, case = index_case
            prefix = work / str(index)
            _, seconds = run_program(program, timeout=600, cases=[case],
                                     extra_env={"GCOV_PREFIX": str(prefix),
                                                "GCOV_PREFIX_STRIP": "0",
                                                "GTEST_FAIL_FAST": "0"})
            return case, seconds, self._read_counts(prefix, objects)

        with concurrent.futures.ThreadPoolExecutor(max_workers=self.jobs) as pool:
            for case, seconds, counts in pool.map(one, enumerate(cases)):
                data["seconds"][case] = seconds
                for f, lines in counts.items():
                    counted = data["counted"].setdefault(f, [])
                    counted.extend(n for n in lines if n not in counted)
                    for n, hits in lines.items():
                        if hits:
                            data["lines"].setdefault(f, {}).setdefault(str(n), []).append(case)
        shutil.rmtree(work, ignore_errors=True)
        # A case that started a program with an environment of its own (no GCOV_PREFIX) leaves
        # its counts in the build folder, where no case can be told from another: such a file
        # gets the whole program.
        data["whole"] = sorted(f for f, os_ in objects.items()
                               if any(Path(str(o)[:-2] + ".gcda").exists() for o in os_))
        for f in data["whole"]:
            log(f"mutation: {name}: a case ran {f} outside its coverage folder; its mutants get "
                f"the whole program")
        log(f"mutation: {name}: coverage of {len(cases)} cases in "
            f"{time.monotonic() - started:.0f} s")
        cache.write_text(json.dumps(data))
        return self._from_json(data)

    def _read_counts(self, prefix, objects):
        """{file: {line: count}} for the mutated files, from the .gcda files under prefix."""
        wanted, gcdas = {}, []
        for f, objs in objects.items():
            wanted[(self.src / f).resolve()] = f
            for o in objs:
                base = str(o)[:-2]  # x.cpp.o -> x.cpp
                gcda = Path(str(prefix) + base + ".gcda")
                if gcda.is_file():
                    gcno = Path(base + ".gcno")
                    link = gcda.with_suffix(".gcno")
                    if gcno.is_file() and not link.exists():
                        link.symlink_to(gcno)
                    gcdas.append(gcda)
        counts = {}
        if not gcdas:
            return counts
        result = subprocess.run(["gcov", "--json-format", "--stdout", *map(str, gcdas)],
                                cwd=prefix, capture_output=True, text=True)
        for line in result.stdout.splitlines():
            try:
                report = json.loads(line)
            except ValueError:
                continue
            cwd = Path(report.get("current_working_directory", "/"))
            for entry in report.get("files", []):
                source = (cwd / entry["file"]).resolve()
                if source not in wanted:
                    continue
                lines = counts.setdefault(wanted[source], {})
                for item in entry.get("lines", []):
                    n = item["line_number"]
                    lines[n] = lines.get(n, 0) + item["count"]
        return counts

    @staticmethod
    def _from_json(data):
        return {"cases": data["cases"],
                "lines": {f: {int(n): c for n, c in lines.items()}
                          for f, lines in data["lines"].items()},
                "counted": {f: set(lines) for f, lines in data["counted"].items()},
                "whole": set(data["whole"]), "seconds": data.get("seconds", {})}

    def has_cases(self, program):
        entry = self.by_program.get(program)
        return bool(entry and entry["cases"])

    def seconds_of(self, program, cases):
        """How long the cases took in the coverage run, one by one."""
        seconds = self.by_program[program]["seconds"]
        return sum(seconds.get(c, 0.0) for c in cases)

    def cases_for(self, program, mutant):
        """The cases of program to run for mutant: None for the whole program, [] for none."""
        entry = self.by_program.get(program)
        if entry is None or not entry["cases"] or mutant.path in entry["whole"]:
            return None
        counted = entry["counted"].get(mutant.path)
        if counted is None:
            # No case left counts for the file: the linker left its object out of the program.
            return []
        if mutant.line not in counted:
            return None  # not a line gcov counts
        return entry["lines"].get(mutant.path, {}).get(mutant.line, [])


# ---------------------------------------------------------------------------------------------


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Mutation run over C++ sources: prints the mutants no test kills.")
    parser.add_argument("targets", nargs="+", help="source folders or files, from the source root")
    parser.add_argument("--source-root", type=Path,
                        default=Path(__file__).resolve().parent.parent,
                        help="the CMake project to copy and build (default: this repository)")
    parser.add_argument("--scratch", type=Path,
                        help="scratch folder for the copy and its build "
                             "(default: build-mutation/ in the source root)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the sample (default 1)")
    parser.add_argument("--count", type=int, help="how many mutants to try (default: all)")
    parser.add_argument("--minutes", type=float,
                        help="stop starting new mutants after this many minutes")
    parser.add_argument("--mutant", action="append", default=[],
                        help="try only this mutant (PATH:LINE:N as --list shows); repeatable")
    parser.add_argument("--programs", metavar="REGEX",
                        help="run only the test programs whose target name matches")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--jobs", type=int, default=2, help="build jobs (default 2)")
    parser.add_argument("--timeout-factor", type=float, default=4.0,
                        help="a test program times out after this many times its clean run, "
                             "plus 30 s (default 4)")
    parser.add_argument("--cmake-args", default=DEFAULT_CMAKE_ARGS,
                        help=f"arguments for configuring the scratch build "
                             f"(default: {DEFAULT_CMAKE_ARGS!r})")
    parser.add_argument("--json", type=Path, help="also write the results to this file")
    parser.add_argument("--shards", type=int, default=4,
                        help="run each GoogleTest program as this many shards at once, and the "
                             "programs after the first together (default 4; the tests mostly "
                             "wait)")
    parser.add_argument("--all-cases", action="store_true",
                        help="run every case of each test program, not only the cases that "
                             "reach the mutated line on the unchanged tree")
    parser.add_argument("--results", type=Path,
                        help="a file of results to go on from: a mutant caught before, in a "
                             "file unchanged since, is not tried again; every result tried is "
                             "added to it")
    parser.add_argument("--report", action="store_true",
                        help="print what the --results file holds for the given files (the last "
                             "result of each mutant of their present version), build nothing")
    args = parser.parse_args(argv)

    root = args.source_root.resolve()
    if args.report:
        return report_results(args, root)
    mutants = all_mutants(root, args.targets)
    if args.mutant:
        wanted = set(args.mutant)
        mutants = [m for m in mutants if m.ident in wanted]
        missing = wanted - {m.ident for m in mutants}
        if missing:
            sys.exit(f"mutation: no such mutant: {', '.join(sorted(missing))}")
    if args.list:
        for m in sample(mutants, args):
            print(f"{m.ident} {m.operator}\n{m.diff()}")
        print(f"{len(sample(mutants, args))} mutants")
        return 0

    scratch = (args.scratch or root / "build-mutation").resolve()
    if root == scratch or root in scratch.parents and not scratch.name.startswith("build"):
        sys.exit("mutation: a scratch folder inside the source root must be named build*")
    src, build_dir = scratch / "src", scratch / "build"
    log(f"mutation: copying {root} to {src}")
    sync_scratch_tree(root, src)
    log(f"mutation: configuring {build_dir}")
    build = Build(src, build_dir, shlex.split(args.cmake_args), args.jobs)

    # Build every test program that links the given sources. Headers are in the build graph
    # only once the objects that include them were built, hence the second round.
    files = sorted({m.path for m in mutants})
    built = set()
    for _ in range(2):
        needed = sorted({p for f in files for p in build.executables_for(src / f)} - built)
        if args.programs:
            needed = [p for p in needed if re.search(args.programs, p)]
        if not needed:
            break
        log(f"mutation: building {len(needed)} test programs")
        ok, output = build.build(needed)
        if not ok:
            sys.exit("mutation: the unchanged tree does not build:\n" + output[-4000:])
        built |= set(needed)
        build.forget_dependents()
    build.read_tests()
    not_built = [f for f in files if not build.objects_of(src / f)]
    for f in not_built:
        log(f"mutation: {f} is not compiled in this build; its mutants are left out")
    mutants = sample([m for m in mutants if m.path not in not_built], args)
    objects = {o for f in files for o in build.objects_of(src / f)}
    object_digests = {o: digest(o) for o in objects}

    # Run every test program the sample needs once, unchanged: its time sets its timeout, and
    # a program that fails already can tell nothing.
    baseline, left_out = {}, {}
    for name in sorted({p for m in mutants for p in build.programs_for(src / m.path)}):
        if args.programs and not re.search(args.programs, name):
            continue
        seconds, why = clean_run(name, build.programs[name], scratch / "clean-runs",
                                 build.artifacts_key(name))
        if why is None:
            baseline[name] = seconds
        else:
            left_out[name] = why

    coverage = None
    if not args.all_cases and baseline:
        coverage = CoverageMap(src, scratch / "coverage-build", shlex.split(args.cmake_args),
                               args.jobs, files, sorted(baseline), scratch / "coverage-map")

    earlier = read_earlier_results(args.results, root) if args.results else {}
    started = time.monotonic()
    results = []
    for number, mutant in enumerate(mutants, start=1):
        if args.minutes is not None and time.monotonic() - started > args.minutes * 60:
            log(f"mutation: time budget spent after {number - 1} mutants")
            break
        key = result_key(mutant, root)
        if key in earlier:
            results.append(dict(earlier[key], mutant=mutant, earlier=True))
        else:
            began = time.monotonic()
            results.append(try_mutant(mutant, src, build, baseline, left_out, object_digests,
                                      args.timeout_factor, coverage, args.shards))
            results[-1]["seconds"] = time.monotonic() - began
            if args.results:
                with open(args.results, "a") as out:
                    out.write(json.dumps(dict(results[-1], mutant=dataclasses.asdict(mutant),
                                              key=key)) + "\n")
        outcome = results[-1]
        log(f"[{number}/{len(mutants)}] {outcome['outcome']:<15} {mutant.ident} "
            f"{mutant.operator} {outcome.get('by', '')} {outcome.get('seconds', 0):.0f} s"
            f"{' (earlier run)' if outcome.get('earlier') else ''}")

    for r in results:
        if r["outcome"] not in ("survived", "untested"):
            continue
        m = r["mutant"]
        line = (f"{r['outcome'].upper()} {m.path}:{m.line} ({m.operator}, {m.ident}), "
                f"ran {', '.join(r['programs']) or 'no test program'}")
        if r["not_run"]:
            line += "; not run: " + ", ".join(f"{name} ({why})"
                                              for name, why in sorted(r["not_run"].items()))
        if r.get("reached") is False:
            line += "; no test case runs this line"
        print(line)
        print(m.diff())
    counts = {}
    for r in results:
        counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
    print(f"{len(results)} mutants (seed {args.seed}): " +
          ", ".join(f"{counts.get(k, 0)} {k}"
                    for k in ("killed", "timed out", "survived", "untested", "did not compile",
                              "same objects")))
    if args.json:
        serial = [dict(r, mutant=dataclasses.asdict(r["mutant"])) for r in results]
        args.json.write_text(json.dumps({"seed": args.seed, "results": serial}, indent=1))
    return 0


def report_results(args, root):
    """Per file: how many of its mutants have a result, by outcome, and each survivor's diff."""
    if not args.results or not args.results.is_file():
        sys.exit("mutation: --report needs an existing --results file")
    last = {}
    for line in args.results.read_text().splitlines():
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        last[entry.get("key")] = entry
    for path in source_files(root, args.targets):
        relative = path.relative_to(root).as_posix()
        mutants = file_mutants(path, relative)
        counts, survivors = {}, []
        for m in mutants:
            entry = last.get(result_key(m, root))
            outcome = entry["outcome"] if entry else "not tried"
            counts[outcome] = counts.get(outcome, 0) + 1
            if outcome in ("survived", "untested"):
                survivors.append((m, entry))
        print(f"{relative}: {len(mutants)} mutants: " +
              ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))
        for m, entry in survivors:
            reached = "; no test case runs this line" if entry.get("reached") is False else ""
            print(f"  {entry['outcome'].upper()} {m.ident} ({m.operator}){reached}")
            print("    -" + m.original.strip() + "\n    +" + m.mutated.strip())
    return 0


def file_digest(path):
    return digest(path) or ""


def result_key(mutant, root):
    """Names a mutant by what it changes in which version of its file, not by its position."""
    return json.dumps([mutant.path, file_digest(root / mutant.path), mutant.line, mutant.index,
                       mutant.original, mutant.mutated])


def read_earlier_results(path, root):
    """The caught mutants of an earlier run's results file, by result_key. A survivor is tried
    again: a test may have been added since."""
    earlier = {}
    if not path.is_file():
        return earlier
    for line in path.read_text().splitlines():
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if entry.get("outcome") in ("killed", "timed out", "did not compile", "same objects"):
            entry.pop("mutant", None)
            earlier[entry.pop("key")] = entry
    return earlier


def sample(mutants, args):
    if args.mutant or args.count is None:
        return mutants  # a whole run goes file by file, line by line
    shuffled = list(mutants)
    random.Random(args.seed).shuffle(shuffled)
    return shuffled if args.count is None else shuffled[:args.count]


def digest(path):
    try:
        return hashlib.sha256(path.read_bytes()).hexdigest()
    except OSError:
        return None


def try_mutant(mutant, src, build, baseline, left_out, object_digests, timeout_factor,
               coverage=None, shards=1):
    path = src / mutant.path
    original = path.read_bytes()
    lines = original.decode("utf-8", "surrogateescape").split("\n")
    assert lines[mutant.line - 1] == mutant.original, f"{mutant.ident} is out of date"
    lines[mutant.line - 1] = mutant.mutated
    linking = build.programs_for(path)
    programs = [p for p in linking if p in baseline]
    # Only the cases that reach the line on the unchanged tree can tell the mutant apart.
    cases = {p: coverage.cases_for(p, mutant) if coverage else None for p in programs}
    reached = any(c is None or c for c in cases.values())
    programs = [p for p in programs if cases[p] is None or cases[p]]
    # Test programs of the mutated file's own area first: they are the likeliest to fail.
    area = mutant.path.split("/")[0]
    programs.sort(key=lambda p: (not build.targets[p]["source_dir"].endswith(area),
                                 baseline[p]))
    # A mutant none of the programs run catches, while one that links it was left out, is
    # untested rather than a survivor: that program may well catch it.
    not_run = {p: left_out[p] for p in linking if p in left_out}
    unnoticed = "untested" if not_run else "survived"
    result = {"mutant": mutant, "programs": programs, "not_run": not_run}
    if not reached:
        result["reached"] = False
    try:
        path.write_bytes("\n".join(lines).encode("utf-8", "surrogateescape"))
        if not programs:
            # Still worth a compile: a mutant that does not build, or builds the same objects,
            # is no survivor.
            objects = sorted(build.objects_of(path))
            if objects:
                relative = [os.path.relpath(o, build.dir) for o in objects]
                done = subprocess.run(["ninja", "-C", str(build.dir), *relative],
                                      capture_output=True, text=True)
                if done.returncode != 0:
                    result["outcome"] = "did not compile"
                    return result
                if all(digest(o) == object_digests.get(o) for o in objects):
                    result["outcome"] = "same objects"
                    return result
            result["outcome"] = unnoticed
            return result
        # The likeliest program first, so a mutant it catches costs no other link; then the rest
        # built together and run at once.
        def run_spec(name):
            # A mutant that makes a case wait forever costs its timeout: for a few cases, a
            # multiple of what they took on the unchanged tree, not of the whole program.
            usual = (baseline[name] if cases[name] is None else
                     min(baseline[name], coverage.seconds_of(name, cases[name])))
            shardable = coverage is not None and coverage.has_cases(name)
            return (name, build.programs[name], cases[name], usual * timeout_factor + 30,
                    shardable)

        for group in ([programs[0]], programs[1:]):
            if not group:
                continue
            ok, _ = build.build(group)
            if not ok:
                result["outcome"] = "did not compile"
                return result
            if group[0] == programs[0] and build.same_objects(path, group[0], object_digests):
                # Code in another system's branch, or a change the compiler folds away, builds
                # the very same objects: equivalent, whatever the tests say.
                result["outcome"] = "same objects"
                return result
            status, name = run_together([run_spec(n) for n in group], shards)
            if status == 1:
                result.update(outcome="killed", by=name)
                return result
            if status == 2:
                result.update(outcome="timed out", by=name)
                return result
        result["outcome"] = unnoticed
        return result
    finally:
        path.write_bytes(original)


if __name__ == "__main__":
    sys.exit(main())
