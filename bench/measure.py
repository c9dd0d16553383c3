"""Measures Tarvik against its peers and the floor, and prints its tables.

    bench/run [--rounds N] [--keep] [--layouts]

bench/run starts this once it has installed what is missing, python3 among it.

Builds the Release configuration in build-bench, and beside it in build-bench-portable the same
with the portable code that every machine but x86-64 runs (TARVIK_PORTABLE), and on x86-64 in
build-bench-sse2 the same with SSE2 alone (TARVIK_NO_AVX2), makes images of
32 KiB, 512 KiB and 64 MiB from fixed seeds in a temporary folder, and measures:
  - instructions (valgrind --tool=callgrind, which repeat exactly) of every command on the 32 KiB
    and 512 KiB images, run under `env -i PATH=/usr/bin:/bin LC_ALL=C`;
  - CPU time (user + system of the measured process alone, from wait4) and wall time on the
    64 MiB image, every command once per round, round after round, with each tool's medians and
    the medians of the ratios taken within each round, beside the floor: a plain read and write
    loop through a page-aligned block (bench/floor.cpp) in the block size, of FLOOR_BLOCKS, whose
    median is the lowest (in each measure on its own);
  - the builds of Tarvik decoding the twins of its own hex file (TWINS: CR LF line ends, lower
    case, two spaces before every checksum, an address prefix on every data line, a comment line
    every 4th line, and the file unchanged, written alike): instructions at 32 KiB and 512 KiB,
    and at 64 MiB CPU and wall time in the same rounds, as ratios to the unchanged twin (the
    writer's layout) and to the floor; the 64 MiB twins and Tarvik's hex file are copied anew
    before each round, so that no file keeps the placement of its pages from round to round;
  - peak memory (/usr/bin/time -f %M) of both directions at 32 KiB and 64 MiB;
  - a Pi-class cache estimate (valgrind --tool=cachegrind with a Raspberry Pi 2's caches: 32 KiB
    first-level, 256 KiB last-level) of the builds and cat, on the 32 KiB and 512 KiB images and
    on the first 512 KiB of a program file: instructions + 10 x first-level misses + 100 x
    last-level misses, as KCachegrind estimates cycles.
--layouts measures the twins and the decoder's floor alone, and prints their table.
A tool that bench/run could not install shows as n/a.
The figures are only printed: this never fails a build.
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(REPO, "build-bench")
BUILD_PORTABLE = os.path.join(REPO, "build-bench-portable")
# On x86-64 the SIMD build takes AVX2 where the processor has it; this one SSE2 alone.
BUILD_SSE2 = os.path.join(REPO, "build-bench-sse2")
ON_X86_64 = platform.machine() in ("x86_64", "AMD64")
CLEAN_ENV = ["env", "-i", "PATH=/usr/bin:/bin", "LC_ALL=C"]
SIZES = {"32 KiB": 32 << 10, "512 KiB": 512 << 10, "64 MiB": 64 << 20}
SEEDS = {"32 KiB": 32, "512 KiB": 512, "64 MiB": 64}
# The block sizes the floor is timed in; the fastest is the floor.
FLOOR_BLOCKS = [16 << 10, 64 << 10, 128 << 10, 256 << 10, 1 << 20, 4 << 20]
# A Raspberry Pi 2's caches (Cortex-A7): 32 KiB of first-level instruction and data cache, 256 KiB
# of second-level cache shared by both.
PI_CACHES = ["--I1=32768,4,64", "--D1=32768,4,64", "--LL=262144,8,64"]
# Real machine code, whose bytes are far from uniform: the first 512 KiB of a program that every
# machine running this has, since the build needs it.
PROGRAM_SIZE = 512 << 10
PROGRAM_CANDIDATES = ("cmake", "g++", "valgrind")


# Twins of Tarvik's hex file that other tools and systems write: their data lines changed, the
# header and the comment line as they are. Each is written alike, the unchanged one too, since how
# a file was written moves the time its reads take by more than the decoder does.
AS_WRITTEN = "as written"


def address_prefixed(data):
    """Every data line behind "%08X:", the address of its first byte, as dump tools write it."""
    lines = data.split(b"\n")
    tail = lines.pop()
    return b"".join(b"%08X:%s\n" % (16 * index, line) for index, line in enumerate(lines)) + tail


def commented(data):
    """A comment line "// block N" after every third data line but the last: every 4th line."""
    lines = data.split(b"\n")
    tail = lines.pop()
    parts = []
    for index, line in enumerate(lines):
        if index and index % 3 == 0:
            parts.append(b"// block %d\n" % (index // 3))
        parts.append(line + b"\n")
    return b"".join(parts) + tail


TWINS = {AS_WRITTEN: bytes, "CR LF": lambda data: data.replace(b"\n", b"\r\n"),
         "lower case": bytes.lower, "two spaces": lambda data: data.replace(b" ", b"  "),
         "address prefix": address_prefixed, "comment every 4th line": commented}
# What each 64 MiB run is timed in, in the order the tables give them.
MEASURES = ("cpu", "wall")


def say(text):
    print(text, file=sys.stderr, flush=True)


def build():
    builds = [(BUILD, []), (BUILD_PORTABLE, ["-DTARVIK_PORTABLE=ON"])]
    if ON_X86_64:
        builds.append((BUILD_SSE2, ["-DTARVIK_NO_AVX2=ON"]))
    for folder, options in builds:
        say(f"building the Release configuration in {os.path.basename(folder)}")
        configure = ["cmake", "-S", REPO, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTARVIK_TESTS=OFF", "-DTARVIK_BENCHMARKS=ON", *options]
        for command in (configure, ["cmake", "--build", folder, "-j", str(os.cpu_count() or 2)]):
            if subprocess.run(command, stdout=subprocess.DEVNULL, check=False).returncode != 0:
                return False
    return True


class Command:
    """One measured command: argv with {in} and {out} in it, or output on standard output."""

    def __init__(self, name, argv, tool, stdout_output=False):
        self.name, self.argv, self.tool, self.stdout_output = name, argv, tool, stdout_output

    def available(self):
        return shutil.which(self.tool) is not None or os.path.exists(self.tool)

    def line(self, source, target):
        return [part.replace("{in}", source).replace("{out}", target) for part in self.argv]

    def run(self, source, target, prefix=()):
        """Runs the command once; returns the completed process, output not captured."""
        with open(target if self.stdout_output else os.devnull, "wb") as out:
            return subprocess.run([*prefix, *self.line(source, target)], stdout=out,
                                  stderr=subprocess.PIPE, check=False)


def commands(tarvik, portable, sse2, floor):
    encode = [
        ("floor", Command("cat image", ["cat", "{in}"], "cat", True)),
        ("tarvik", Command("Tarvik -p", [tarvik, "-p", "{in}", "{out}"], tarvik)),
        ("sse2", Command("Tarvik -p, SSE2 code", [sse2, "-p", "{in}", "{out}"], sse2)),
        ("portable", Command("Tarvik -p, portable code", [portable, "-p", "{in}", "{out}"],
                             portable)),
        ("xxd", Command("xxd -p", ["xxd", "-p", "{in}"], "xxd", True)),
        ("objcopy", Command("objcopy -I binary -O ihex",
                            ["objcopy", "-I", "binary", "-O", "ihex", "{in}", "{out}"], "objcopy")),
        ("srec_cat", Command("srec_cat -binary -o -intel",
                             ["srec_cat", "{in}", "-binary", "-o", "{out}", "-intel"], "srec_cat")),
        ("base64", Command("base64", ["base64", "{in}"], "base64", True)),
    ]
    decode = [
        ("floor", Command("cat hex file", ["cat", "{in}"], "cat", True)),
        ("tarvik", Command("Tarvik -h", [tarvik, "-h", "{in}", "{out}"], tarvik)),
        ("sse2", Command("Tarvik -h, SSE2 code", [sse2, "-h", "{in}", "{out}"], sse2)),
        ("portable", Command("Tarvik -h, portable code", [portable, "-h", "{in}", "{out}"],
                             portable)),
        ("xxd", Command("xxd -r -p", ["xxd", "-r", "-p", "{in}"], "xxd", True)),
        ("objcopy", Command("objcopy -I ihex -O binary",
                            ["objcopy", "-I", "ihex", "-O", "binary", "{in}", "{out}"], "objcopy")),
        ("srec_cat", Command("srec_cat -intel -o -binary",
                             ["srec_cat", "{in}", "-intel", "-o", "{out}", "-binary"], "srec_cat")),
        ("base64", Command("base64 -d", ["base64", "-d", "{in}"], "base64", True)),
    ]
    return encode, decode


def make_inputs(folder, encode, encoders):
    """Writes the images and, with each encoder named, the file its decoder reads back."""
    inputs = {}
    for size_name, size in SIZES.items():
        image = os.path.join(folder, f"image-{size >> 10}k.binary")
        with open(image, "wb") as file:
            file.write(random.Random(SEEDS[size_name]).randbytes(size))
        inputs[size_name] = {"image": image}
        for key, command in encode:
            if (key in ("floor", "sse2", "portable") or key not in encoders
                    or not command.available()):
                continue
            encoded = os.path.join(folder, f"image-{size >> 10}k.{key}")
            if command.run(image, encoded).returncode == 0:
                inputs[size_name][key] = encoded
        if "tarvik" in inputs[size_name]:
            with open(inputs[size_name]["tarvik"], "rb") as file:
                header, comment, data = file.read().split(b"\n", 2)
            for index, (twin, change) in enumerate(TWINS.items()):
                path = os.path.join(folder, f"image-{size >> 10}k.twin{index}")
                with open(path, "wb") as file:
                    file.write(header + b"\n" + comment + b"\n" + change(data))
                inputs[size_name][("twin", twin)] = path
    return inputs


def decode_input(inputs, size_name, key):
    # Each decoder reads what its own encoder wrote; the floors, the SSE2 and the portable builds
    # read Tarvik's hex file.
    return inputs[size_name].get("tarvik" if key in ("floor", "sse2", "portable") else key)


def instructions(command, source, target):
    result = command.run(source, target, [*CLEAN_ENV, "valgrind", "--tool=callgrind",
                                          "--callgrind-out-file=/dev/null"])
    for line in result.stderr.decode(errors="replace").splitlines():
        if "Collected" in line:
            return int(line.split(":")[-1].strip().replace(",", ""))
    return None


def cache_estimate(command, source, target, folder):
    """Instructions + 10 x first-level misses + 100 x last-level misses with PI_CACHES."""
    events_file = os.path.join(folder, "cachegrind.out")
    command.run(source, target, [*CLEAN_ENV, "valgrind", "--tool=cachegrind", "--cache-sim=yes",
                                 *PI_CACHES, f"--cachegrind-out-file={events_file}"])
    names = totals = None
    try:
        with open(events_file, encoding="utf-8", errors="replace") as file:
            for line in file:
                if line.startswith("events:"):
                    names = line.split()[1:]
                elif line.startswith("summary:"):
                    totals = [int(value) for value in line.split()[1:]]
    except OSError:
        return None
    finally:
        if os.path.exists(events_file):
            os.unlink(events_file)
    if not names or not totals:
        return None
    event = dict(zip(names, totals))
    first_level = event["I1mr"] + event["D1mr"] + event["D1mw"]
    last_level = event["ILmr"] + event["DLmr"] + event["DLmw"]
    return {"estimate": event["Ir"] + 10 * first_level + 100 * last_level,
            "first_level": first_level}


def program_image(folder):
    """The first PROGRAM_SIZE bytes of a program file, or None when there is none that large."""
    for name in PROGRAM_CANDIDATES:
        found = shutil.which(name)
        if found and os.path.getsize(os.path.realpath(found)) >= PROGRAM_SIZE:
            image = os.path.join(folder, "program-512k.binary")
            with open(os.path.realpath(found), "rb") as source, open(image, "wb") as file:
                file.write(source.read(PROGRAM_SIZE))
            return image, os.path.basename(os.path.realpath(found))
    return None, None


def peak_kib(command, source, target):
    result = command.run(source, target, ["/usr/bin/time", "-f", "%M"])
    lines = result.stderr.decode(errors="replace").strip().splitlines()
    return int(lines[-1]) if result.returncode == 0 and lines and lines[-1].isdigit() else None


def timed(command, source, target):
    """Runs the command once; returns {"cpu": s, "wall": s}, or None when it failed. The CPU time
    is user + system of that process and of what it waited for, never of this script."""
    if os.path.exists(target):
        os.unlink(target)
    with open(target if command.stdout_output else os.devnull, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(command.line(source, target), stdout=out,
                                   stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        return None
    return {"cpu": usage.ru_utime + usage.ru_stime, "wall": elapsed}


def file_system(folder):
    result = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", folder], capture_output=True,
                            text=True, check=False)
    # The last of the file systems mounted there is the one seen.
    names = result.stdout.split()
    return names[-1] if names else "an unknown file system"


def processor():
    try:
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as file:
            for line in file:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "an unknown processor"


def number(value, digits=0):
    if value is None:
        return "n/a"
    return f"{value:,.{digits}f}"


def count_instructions(plan, has_valgrind, out):
    """Instructions of each (key, command, source) of the plan, None where none were counted."""
    counts = {}
    for key, command, source in plan:
        value = None
        if has_valgrind and command.available() and source:
            value = instructions(command, source, out)
        counts[key] = value
    return counts


class Timings:
    """CPU and wall times of the 64 MiB runs, every run of a plan once per round."""

    def __init__(self, plan, rounds, out, fresh=()):
        """fresh: inputs copied anew before each round, in a different order each time. Where a
        file's pages lie moves the time its reads take, on tmpfs most, so inputs that are
        compared with each other but are different files get new pages each round."""
        self.times = {(direction, key): [] for direction, key, _, _ in plan}
        copies = {}
        for round_number in range(rounds):
            for copy in copies.values():
                os.unlink(copy)
            copies = {}
            if fresh:
                shift = round_number % len(fresh)
                for source in fresh[shift:] + fresh[:shift]:
                    copies[source] = f"{source}.round"
                    shutil.copyfile(source, copies[source])
            # A different order each round, so that no tool always follows the same one.
            shift = round_number % len(plan)
            for direction, key, command, source in plan[shift:] + plan[:shift]:
                self.times[direction, key].append(
                    timed(command, copies.get(source, source), out))
            say(f"  round {round_number + 1} of {rounds}")
        for copy in copies.values():
            os.unlink(copy)
        # The floor is the fastest of the block sizes, in each measure on its own.
        self.floor_block = {}
        for direction in ("-p", "-h"):
            for measure in MEASURES:
                timed_blocks = [block for block in FLOOR_BLOCKS
                                if self.median(direction, ("floor", block), measure) is not None]
                if timed_blocks:
                    self.floor_block[direction, measure] = min(
                        timed_blocks,
                        key=lambda block, d=direction, m=measure: self.median(d, ("floor", block), m))

    def runs(self, direction, key, measure):
        if key == "floor":
            block = self.floor_block.get((direction, measure))
            key = ("floor", block) if block else None
        return [run[measure] if run else None for run in self.times.get((direction, key), [])]

    def median(self, direction, key, measure):
        values = [value for value in self.runs(direction, key, measure) if value]
        return statistics.median(values) if values else None

    def ratio(self, direction, key, other, measure):
        """The median of the ratios within each round."""
        pairs = zip(self.runs(direction, key, measure), self.runs(direction, other, measure))
        ratios = [value / base for value, base in pairs if value and base]
        return statistics.median(ratios) if ratios else None

    def floor_name(self, direction, command_name):
        cpu_block = self.floor_block.get((direction, "cpu"))
        wall_block = self.floor_block.get((direction, "wall"))
        name = (f"floor: {command_name} / read + write in "
                f"{cpu_block >> 10 if cpu_block else 'n/a'} KiB blocks")
        if wall_block and wall_block != cpu_block:
            name += f" ({wall_block >> 10} KiB in wall time)"
        return name

    def print_floor_notes(self, directions):
        for block in FLOOR_BLOCKS:
            print(f"  {block >> 10} KiB: " + "; ".join(
                f"{measure} " + ", ".join(
                    number(self.median(direction, ("floor", block), measure), 4)
                    for direction in directions)
                for measure in MEASURES))


def floor_runs(direction, source, output_size, floor):
    return [(direction, ("floor", block),
             Command("floor", [floor, "{in}", "{out}", str(output_size), str(block)], floor),
             source)
            for block in FLOOR_BLOCKS]


def table_header(header):
    print(header)
    print("|" + "---|" * (header.count("|") - 1))


def print_row(row):
    print("| " + " | ".join(row) + " |")


def print_layout_table(decoders, counts, timings):
    print("Twins of Tarvik's hex file, each written alike, decoded by each build: x layout "
          "against the same build on the unchanged twin (in the same round at 64 MiB), "
          "x floor against the -h floor; CPU time first.")
    print()
    table_header("| decoder, hex file | instr 32 KiB | x layout | instr 512 KiB | x layout "
                 "| 64 MiB CPU s | x layout | x floor | 64 MiB wall s | x layout | x floor |")
    for key, command in decoders:
        layout = ("twin", key, AS_WRITTEN)
        for twin in TWINS:
            row = [f"{command.name}, {twin}"]
            for size_name in ("32 KiB", "512 KiB"):
                base = counts.get(("twin", key, AS_WRITTEN, size_name))
                value = counts.get(("twin", key, twin, size_name))
                row += [number(value), number(value / base, 2) if value and base else "n/a"]
            for measure in MEASURES:
                row += [number(timings.median("-h", ("twin", key, twin), measure), 4),
                        number(timings.ratio("-h", ("twin", key, twin), layout, measure), 2),
                        number(timings.ratio("-h", ("twin", key, twin), "floor", measure), 2)]
            print_row(row)


def main():
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7, help="rounds of the 64 MiB timing")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--layouts", action="store_true",
                        help="only the decoder on the twins of its hex file, and its floor")
    options = parser.parse_args()
    options.rounds = max(options.rounds, 1)
    started = time.monotonic()

    if not build():
        say("the build failed: nothing measured")
        return 0
    tarvik = os.path.join(BUILD, "Tarvik")
    portable = os.path.join(BUILD_PORTABLE, "Tarvik")
    sse2 = os.path.join(BUILD_SSE2, "Tarvik")
    floor = os.path.join(BUILD, "bench", "tarvik_floor")
    encode, decode = commands(tarvik, portable, sse2, floor)
    if options.layouts:
        # Only what the decoders and their floor need.
        encode = [(key, command) for key, command in encode if key in ("floor", "tarvik")]
        decode = [(key, command) for key, command in decode
                  if key in ("floor", "tarvik", "sse2", "portable")]
    has_valgrind = shutil.which("valgrind") is not None
    decoders = [(key, command) for key, command in decode
                if key in ("tarvik", "sse2", "portable")]

    folder = tempfile.mkdtemp(prefix="tarvik-bench-")
    try:
        say(f"images and encoded files in {folder}")
        inputs = make_inputs(folder, encode, dict(encode))
        out = os.path.join(folder, "out")
        big = "64 MiB"
        if "tarvik" not in inputs[big]:
            say("Tarvik could not encode the images: nothing measured")
            return 0

        # Instructions at the two small sizes.
        say("counting instructions")
        plan = []
        if not options.layouts:
            for direction, table in (("-p", encode), ("-h", decode)):
                for key, command in table:
                    for size_name in ("32 KiB", "512 KiB"):
                        source = (inputs[size_name]["image"] if direction == "-p"
                                  else decode_input(inputs, size_name, key))
                        plan.append(((direction, key, size_name), command, source))
        for key, command in decoders:
            for twin in TWINS:
                for size_name in ("32 KiB", "512 KiB"):
                    plan.append((("twin", key, twin, size_name), command,
                                 inputs[size_name].get(("twin", twin))))
        counts = count_instructions(plan, has_valgrind, out)

        # CPU and wall time at 64 MiB: every command once per round.
        say(f"timing {options.rounds} rounds at 64 MiB")
        image_size = SIZES[big]
        hex_size = os.path.getsize(inputs[big]["tarvik"])
        plan = []
        for direction, table in (("-p", encode), ("-h", decode)):
            if options.layouts and direction == "-p":
                continue
            output_size = hex_size if direction == "-p" else image_size
            for key, command in table:
                source = (inputs[big]["image"] if direction == "-p"
                          else decode_input(inputs, big, key))
                if key == "floor":
                    plan += floor_runs(direction, source, output_size, floor)
                elif command.available() and source and not options.layouts:
                    plan.append((direction, key, command, source))
        for key, command in decoders:
            for twin in TWINS:
                source = inputs[big].get(("twin", twin))
                if command.available() and source:
                    plan.append(("-h", ("twin", key, twin), command, source))
        # The hex file too, which the -h floor and Tarvik -h read, as the twins are compared with
        # that floor.
        fresh = [inputs[big]["tarvik"]] + [inputs[big]["twin", twin] for twin in TWINS
                                           if ("twin", twin) in inputs[big]]
        timings = Timings(plan, options.rounds, out, fresh)

        print(f"Tarvik benchmark, {time.strftime('%Y-%m-%d', time.gmtime())}, {processor()}, "
              f"{os.cpu_count()} cores, the temporary folder on {file_system(folder)}, command: "
              f"bench/run --rounds {options.rounds}{' --layouts' if options.layouts else ''}")
        print()
        if options.layouts:
            print_layout_table(decoders, counts, timings)
            print()
            print("64 MiB: CPU time (user + system of the process) and wall time, medians of the "
                  "rounds; x layout and x floor: medians of the ratios within each round. The -h "
                  "floor's medians (s), in each block size:")
            timings.print_floor_notes(["-h"])
            return 0

        # Peak memory of both directions at 32 KiB and 64 MiB.
        say("peak memory")
        peaks = {}
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                for size_name in ("32 KiB", "64 MiB"):
                    source = (inputs[size_name]["image"] if direction == "-p"
                              else decode_input(inputs, size_name, key))
                    value = None
                    if os.path.exists("/usr/bin/time") and command.available() and source:
                        value = peak_kib(command, source, out)
                    peaks[direction, key, size_name] = value

        # The Pi-class cache estimate: the builds and cat, each direction on three inputs.
        say("estimating the cost with a Raspberry Pi 2's caches")
        program, program_name = program_image(folder)
        pi_inputs = {"32 KiB": inputs["32 KiB"], "512 KiB": inputs["512 KiB"], "program": {}}
        if program:
            pi_inputs["program"]["image"] = program
            program_hex = os.path.join(folder, "program-512k.tarvik")
            if dict(encode)["tarvik"].run(program, program_hex).returncode == 0:
                pi_inputs["program"]["tarvik"] = program_hex
        estimates = {}
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                if key not in ("floor", "tarvik", "sse2", "portable"):
                    continue
                for input_name, files in pi_inputs.items():
                    source = files.get("image" if direction == "-p" else "tarvik")
                    value = None
                    if has_valgrind and command.available() and source:
                        value = cache_estimate(command, source, out, folder)
                    estimates[direction, key, input_name] = value

        # The tables.
        table_header("| command | instr 32 KiB | x cat | instr 512 KiB | x cat "
                     "| 64 MiB CPU s | x floor | x Tarvik | 64 MiB wall s | x floor | x Tarvik "
                     "| peak KiB 32 KiB | peak KiB 64 MiB |")
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                row = [timings.floor_name(direction, command.name) if key == "floor"
                       else command.name]
                for size_name in ("32 KiB", "512 KiB"):
                    value = counts[direction, key, size_name]
                    base = counts[direction, "floor", size_name]
                    row += [number(value), number(value / base, 2) if value and base else "n/a"]
                for measure in MEASURES:
                    if key == "floor":
                        row += [number(timings.median(direction, key, measure), 4), "1.00", "n/a"]
                    else:
                        row += [number(timings.median(direction, key, measure), 4),
                                number(timings.ratio(direction, key, "floor", measure), 2),
                                number(timings.ratio(direction, key, "tarvik", measure), 2)]
                for size_name in ("32 KiB", "64 MiB"):
                    row.append(number(peaks[direction, key, size_name]))
                print_row(row)
        print()
        print("instr: valgrind --tool=callgrind under env -i PATH=/usr/bin:/bin LC_ALL=C; x cat: "
              "against cat of the same input (the image for -p, Tarvik's hex file for -h).")
        print("64 MiB: CPU time (user + system of the process alone) and wall time, medians of "
              "the rounds; x floor and x Tarvik: medians of the ratios within each round "
              "(x Tarvik above 1: Tarvik is that many times faster).")
        print("floor: reads the input once and writes an output of Tarvik's output size with "
              "plain read and write calls through a page-aligned block (bench/floor.cpp), in the "
              "block size whose median was the lowest of these (64 MiB medians in s, -p and -h):")
        timings.print_floor_notes(["-p", "-h"])
        print("Each decoder reads its own encoder's file.")
        print()
        print_layout_table(decoders, counts, timings)
        print()
        print("Pi-class cache estimate: instructions + 10 x first-level misses + 100 x last-level "
              "misses, valgrind --tool=cachegrind " + " ".join(PI_CACHES) + ".")
        print()
        table_header("| command | est 32 KiB | x cat | est 512 KiB | x Tarvik | L1 misses 512 KiB "
                     f"| est 512 KiB of {program_name or 'a program'} | x Tarvik |")

        def estimate(direction, key, input_name, part="estimate"):
            value = estimates.get((direction, key, input_name))
            return value[part] if value else None

        def ratio(value, base):
            return number(value / base, 2) if value and base else "n/a"

        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                if key not in ("floor", "tarvik", "sse2", "portable"):
                    continue
                small = estimate(direction, key, "32 KiB")
                large = estimate(direction, key, "512 KiB")
                real = estimate(direction, key, "program")
                print_row([command.name, number(small),
                           ratio(small, estimate(direction, "floor", "32 KiB")), number(large),
                           ratio(large, estimate(direction, "tarvik", "512 KiB")),
                           number(estimate(direction, key, "512 KiB", "first_level")),
                           number(real), ratio(real, estimate(direction, "tarvik", "program"))])
        print()
        print("est: the estimate; L1 misses: I1mr + D1mr + D1mw. x cat: against cat of the same "
              "input; x Tarvik: against Tarvik's SIMD build on the same input. The program's "
              "image is its first 512 KiB.")
    finally:
        if options.keep:
            say(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
        say(f"bench/run took {(time.monotonic() - started) / 60:.1f} minutes")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # figures only: a failure here must never fail a build
        say(f"bench/run stopped: {error}")
        sys.exit(0)
